#pragma once
// The operand frame of the value statements, opcodes 00h-7Fh except 10h.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::values {

kernel::ServiceResult value_statement(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::values
