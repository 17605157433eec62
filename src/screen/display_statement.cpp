#include "screen/display_statement.h"

#include "screen/display_items.h"

namespace korvante::screen {

// The status is entry_ended, so a DISPLAY right after an INPUT left with End still
// reports that End.
core::ServiceResult display_statement(core::OperandStream& operands, core::Runtime& rt) {
    run_display_items(operands, rt, show_variable);
    return core::ServiceResult::with_status(rt.screen.entry_ended);
}

}  // namespace korvante::screen
