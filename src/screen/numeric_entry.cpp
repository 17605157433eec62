#include "screen/numeric_entry.h"

#include <algorithm>
#include <array>
#include <span>

#include "kernel/memory_image.h"
#include "values/number_text.h"
#include "values/value_state.h"

namespace korvante::screen {

namespace {

// What the user typed, converted in number_scratch: the digits in its first `positions`
// bytes, blanks before the number and the minus counted as zeros.
struct TypedNumber {
    std::size_t positions;  // digits counted, the leading zeros included
    std::size_t decimals;   // digits typed after the separator
    bool separator;
    bool negative;
};

// The layout the number takes in a field of `length` with `decimals` places, or nothing
// when it does not fit: the number's digits, zeros for the decimals not typed, right-
// aligned in the places of the field (all of them, or all but the separator's).
bool lay_out(const TypedNumber& typed, uint8_t length, uint8_t decimals,
             std::span<const uint8_t> digits, std::span<uint8_t> places) {
    if (typed.separator && decimals == 0) return false;
    if (typed.decimals > decimals) return false;
    const std::size_t appended = decimals - typed.decimals;
    if (appended > 0 && typed.positions + 1 + appended > length) return false;
    const std::size_t count = typed.positions + appended;
    if (count > places.size()) return false;
    std::fill(places.begin(), places.end(), uint8_t(0));
    std::copy(digits.begin(), digits.begin() + long(typed.positions),
              places.end() - long(count));
    return true;
}

}  // namespace

bool check_numeric_field(kernel::Runtime& rt, const FieldState& field) {
    const uint8_t length = field.field_len;
    const uint8_t decimals = field.field_decimals;
    if (length > values::kMaxNumberLength) return false;

    std::array<uint8_t, values::kMaxNumberLength>& scratch = values::value_state(rt).number_scratch;
    const std::span<uint8_t> text(scratch.data(), length);
    for (uint8_t i = 0; i < length; ++i) text[i] = rt.data8(uint16_t(field.field_addr + i));

    const uint8_t separator = rt.data8(kernel::cell::kDecimalSeparator);
    const values::NumberScan scan = values::scan_number_text(text, separator);
    if (!scan.ok) return false;
    // A field of blanks is left as it is.
    if (scan.positions == 0) return true;

    const TypedNumber typed{scan.positions,
                            scan.separator_count > 0 ? scan.separator_count - 1 : 0,
                            scan.separator_count > 0, scan.negative};
    const std::size_t places = decimals > 0 ? length - 1u : length;
    std::array<uint8_t, values::kMaxNumberLength> digits{};
    if (!lay_out(typed, length, decimals, text.first(scan.positions),
                 std::span<uint8_t>(digits.data(), places)))
        return false;

    values::NumericOperand number;
    number.digits_end = places - 1;
    number.digit_count = uint8_t(places);
    number.decimals = decimals;
    number.sign = typed.negative ? values::kNegativeSign : values::kPositiveSign;
    values::format_number_text(digits.data(), text, number, separator);
    for (uint8_t i = 0; i < length; ++i) rt.set_data8(uint16_t(field.field_addr + i), text[i]);
    return true;
}

}  // namespace korvante::screen
