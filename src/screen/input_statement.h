#pragma once
// INPUT (C2h): the display statement in which every variable item is an entry field. The
// user edits the variable's text in place on the screen and moves from field to field
// with Enter, Tab and Shift-Tab; a numeric field is checked and reformatted as it is left.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::screen {

// The status of INPUT and of every DISPLAY after it until the next INPUT, once the user
// pressed End.
inline constexpr uint8_t kEntryEnded = 0x89;

kernel::ServiceResult input_statement(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::screen
