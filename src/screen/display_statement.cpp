#include "screen/display_statement.h"

#include "screen/display_items.h"
#include "screen/screen_state.h"

namespace korvante::screen {

// The status is entry_ended, so a DISPLAY right after an INPUT left with End still
// reports that End.
kernel::ServiceResult display_statement(kernel::OperandStream& operands, kernel::Runtime& rt) {
    run_display_items(operands, rt, DisplayItemHandlers{show_variable});
    return kernel::ServiceResult::with_status(screen_state(rt).entry_ended);
}

}  // namespace korvante::screen
