#pragma once
// The value statements' own state: the resolver's write flag and the working record that
// the operand frame fills for the text and decimal statements.

#include <cstdint>

#include "kernel/runtime.h"

namespace korvante::values {

struct OperandRecord {
    uint16_t address = 0;   // data offset, or code offset when in_code
    uint8_t length = 0;
    uint8_t decimals = 0;
    uint8_t type_flags = 0;
    uint8_t sign = 0x20;
    bool in_code = false;   // a literal: its bytes lie in the operand stream
};

struct ValueState {
    uint8_t write_target_flag = 0;
    OperandRecord operand1;
    OperandRecord operand2;
};

inline ValueState& value_state(kernel::Runtime& rt) { return rt.state<ValueState>(); }

}  // namespace korvante::values
