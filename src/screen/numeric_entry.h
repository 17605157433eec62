#pragma once
// The check of a numeric entry field as it is left: the typed text must be a number that
// fits the field's layout; it is then written back in the field's canonical form.

#include "kernel/runtime.h"
#include "screen/screen_state.h"

namespace korvante::screen {

// True when the field's text is accepted; its text in ScreenText is then reformatted (not
// drawn: the next full refresh shows it). A refused text is left as it was. A field
// longer than any number (values::kMaxNumberLength) is always refused.
bool check_numeric_field(kernel::Runtime& rt, const FieldState& field);

}  // namespace korvante::screen
