#pragma once
// The register statements, opcodes 80h-9Fh: 16-bit unsigned arithmetic on the module's
// registers (80h-8Fh: REG_MOVE, REG_ADD, REG_SUB, REG_COMPARE, REG_MUL, REG_DIV) and the
// moves between a register and a variable (90h-9Fh: REG_FROM_TEXT, REG_TO_TEXT,
// REG_ADDRESS).

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::values {

// 80h-8Fh: a byte with the destination register in the high nibble and the source
// register in the low one (0Fh: a literal word follows). Codes without a statement are
// refused with ERR_BAD_OPCODE once those operands are read.
kernel::ServiceResult register_arithmetic(kernel::OperandStream& operands, kernel::Runtime& rt);

// 90h-9Fh: a byte with the register in the high nibble and the variable's index register
// in the low one, then the variable's descriptor word. 92h is REG_TO_TEXT, 94h
// REG_ADDRESS, every other code REG_FROM_TEXT.
kernel::ServiceResult register_load(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::values
