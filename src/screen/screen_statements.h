#pragma once
// The screen opcode group C0h-CFh.

#include "core/operand_stream.h"
#include "core/runtime.h"
#include "core/service.h"

namespace korvante::screen {

core::ServiceResult screen_statement(core::OperandStream& operands, core::Runtime& rt);

}  // namespace korvante::screen
