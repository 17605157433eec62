#pragma once
// The operand frame of the value statements, opcodes 00h-7Fh except 10h.

#include "core/operand_stream.h"
#include "core/runtime.h"
#include "core/service.h"

namespace korvante::values {

core::ServiceResult value_statement(core::OperandStream& operands, core::Runtime& rt);

}  // namespace korvante::values
