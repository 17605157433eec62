#pragma once
// DISPLAY (C1h): writes literals, variables, positions and clears into ScreenText and
// brings the cells it touched to the display.

#include "core/operand_stream.h"
#include "core/runtime.h"
#include "core/service.h"

namespace korvante::screen {

core::ServiceResult display_statement(core::OperandStream& operands, core::Runtime& rt);

}  // namespace korvante::screen
