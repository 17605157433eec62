#pragma once
// DISPLAY (C1h): writes literals, variables, positions and clears into ScreenText and
// brings the cells it touched to the display.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::screen {

kernel::ServiceResult display_statement(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::screen
