#pragma once
// The table of value statements (opcodes 00h-7Fh, 10h excepted). The operand frame reads
// and resolves the operands of every row the same way; a row's handler then finds them
// in the working record (value_state(rt).operand1, operand2). An opcode without a row is
// rejected with ERR_BAD_OPCODE once its operands have been read.

#include <cstdint>
#include <span>

#include "kernel/service.h"

namespace korvante::values {

struct ValueOpcode {
    uint8_t opcode;
    uint8_t operands;        // 1 or 2
    bool writes_operand1;    // operand 1 is resolved as a write target
    kernel::Service handler;
};

// Two-operand opcodes have bit 4 clear, one-operand opcodes have it set.
constexpr uint8_t operand_count_of(uint8_t opcode) { return (opcode & 0x10) ? 1 : 2; }

std::span<const ValueOpcode> value_opcode_table();

// The row of an opcode, or nullptr when the table does not list it.
const ValueOpcode* find_value_opcode(uint8_t opcode);

}  // namespace korvante::values
