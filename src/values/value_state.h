#pragma once
// The value statements' own state: the resolver's write flag, the working record that
// the operand frame fills for the text and decimal statements, and the decimal
// statements' scratch field and work registers.

#include <array>
#include <cstdint>

#include "kernel/runtime.h"
#include "values/digit_arithmetic.h"
#include "values/number_text.h"

namespace korvante::values {

struct OperandRecord {
    uint16_t address = 0;   // data offset, or code offset when in_code
    uint8_t length = 0;
    uint8_t decimals = 0;
    uint8_t type_flags = 0;
    uint8_t sign = kPositiveSign;  // set by a decimal statement
    bool in_code = false;   // a literal: its bytes lie in the operand stream

    uint16_t segment() const { return in_code ? kernel::seg::kCode : kernel::seg::kData; }
};

struct ValueState {
    // Set while resolve_write_target resolves: a screen variable then marks the screen
    // changed.
    bool write_target_flag = false;
    // The low nibble of a one-operand statement's operand byte (TEXT_MARK's parameter).
    uint8_t parameter = 0;
    OperandRecord operand1;
    OperandRecord operand2;
    // NUM_COMPARE and NUM_CHECK convert a copy of their first operand here, so that the
    // variable keeps its text; keyboard entry checks a numeric field here.
    std::array<uint8_t, kMaxNumberLength> number_scratch{};
    DigitRegisters digit_registers;  // NUM_MUL and NUM_DIV
};

inline ValueState& value_state(kernel::Runtime& rt) { return rt.state<ValueState>(); }

}  // namespace korvante::values
