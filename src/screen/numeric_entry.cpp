#include "screen/numeric_entry.h"

namespace korvante::screen {

bool check_numeric_field(kernel::Runtime&, const FieldState& field) {
    return field.field_len <= kMaxNumericField;
}

}  // namespace korvante::screen
