#pragma once
// The screen opcode group C0h-CFh.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::screen {

kernel::ServiceResult screen_statement(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::screen
