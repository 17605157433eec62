#include "values/number_text.h"

#include <algorithm>
#include <array>

#include "machine/cpu.h"

namespace korvante::values {

namespace {

bool is_digit_character(uint8_t b) { return b >= 0x30 && b <= 0x39; }

// The scan itself, inlined into the parse of every operand.
[[gnu::always_inline]] inline NumberScan scan_digits(std::span<const uint8_t> text,
                                                     uint8_t* digits, uint8_t separator) {
    NumberScan scan;
    const std::size_t n = text.size();
    if (n == 0) return scan;

    std::size_t i = 0;
    while (i < n && text[i] == kBlank) digits[i++] = 0;
    if (i == n) {
        scan.ok = true;  // all blanks: zero, no positions
        scan.last_digit = n - 1;
        return scan;
    }

    std::size_t stored = i;  // leading blanks already hold the digit 0
    if (text[i] == kMinus) {
        scan.negative = true;
        digits[stored++] = 0;
        ++i;
    }
    bool seen_separator = false;
    std::size_t before_separator = 0;  // positions stored when the separator came
    for (; i < n; ++i) {
        const uint8_t b = text[i];
        // Digits first, as the common case; a separator that is itself a digit (a
        // country may name any byte) still counts as the separator.
        if (is_digit_character(b) && b != separator) {
            digits[stored++] = uint8_t(b & 0x0F);
        } else if (b == separator) {
            if (seen_separator) return scan;
            seen_separator = true;
            before_separator = stored;
        } else if (b == kBlank) {
            break;
        } else {
            return scan;
        }
    }
    if (stored == 0) return scan;
    scan.ok = true;
    scan.positions = stored;
    scan.last_digit = stored - 1;
    scan.separator_count = seen_separator ? stored - before_separator + 1 : 0;
    return scan;
}

}  // namespace

NumberScan scan_number_text(std::span<uint8_t> text, uint8_t separator) {
    return scan_digits(text, text.data(), separator);
}

bool parse_number_text(std::span<const uint8_t> text, uint8_t* digits, uint8_t separator,
                       NumericOperand& number) {
    const std::size_t length = text.size();
    const uint8_t declared = number.decimals;
    // A layout that leaves no room for its separator and decimals is no number: writing
    // it back would reach outside the operand.
    if (declared != kDecimalsFromText && declared > 0 && length < std::size_t(declared) + 1)
        return false;

    const NumberScan scan = scan_digits(text, digits, separator);
    if (!scan.ok) return false;
    if (length > kMaxNumberLength) return false;

    std::size_t digits_end = scan.last_digit;
    std::size_t found = 0;
    std::size_t count = length;
    if (scan.separator_count > 0) {
        found = scan.separator_count - 1;
        count = length - 1;
    }
    // Something followed the blank that ended the number.
    if (scan.positions > 0 && scan.positions != count) return false;

    std::size_t decimals = found;
    if (declared != kDecimalsFromText && declared != found) {
        if (scan.positions != 0) return false;
        // An all-blank text is zero in the declared layout.
        decimals = declared;
        count = length - 1;
        digits_end -= 1;
    }
    number.digits_end = digits_end;
    number.digit_count = uint8_t(count);
    number.decimals = uint8_t(decimals);
    number.sign = scan.negative ? kNegativeSign : kPositiveSign;
    return true;
}

bool number_text_valid(std::span<const uint8_t> text, uint8_t declared_decimals,
                       uint8_t separator) {
    // No number has more bytes than this, whatever the rest of the text holds.
    if (text.size() > kMaxNumberLength) return false;
    std::array<uint8_t, kMaxNumberLength> digits;
    NumericOperand number;
    number.decimals = declared_decimals;
    return parse_number_text(text, digits.data(), separator, number);
}

uint16_t decimal_status_flags(DecimalStatus status) {
    namespace f = machine::flags;
    switch (status) {
    case DecimalStatus::Zero:
        return f::ZF;
    case DecimalStatus::Negative:
        return f::CF | f::SF;
    case DecimalStatus::Positive:
        break;
    }
    return 0;
}

namespace {

[[gnu::always_inline]] inline DecimalStatus status_of(const uint8_t* digits,
                                                      const NumericOperand& number) {
    const uint8_t* first = digits + number.digits_end + 1 - number.digit_count;
    for (std::size_t i = 0; i < number.digit_count; ++i) {
        if (first[i] != 0)
            return number.sign == kNegativeSign ? DecimalStatus::Negative
                                                : DecimalStatus::Positive;
    }
    return DecimalStatus::Zero;
}

}  // namespace

DecimalStatus number_status(const uint8_t* digits, const NumericOperand& number) {
    return status_of(digits, number);
}

DecimalStatus format_number_text(const uint8_t* digits, std::span<uint8_t> text,
                                 const NumericOperand& number, uint8_t separator) {
    const std::size_t count = number.digit_count;
    const std::size_t decimals = number.decimals;
    const std::size_t end = number.digits_end;
    const bool fits = count > 0 && decimals <= count && end + 1 >= count &&
                      end + (decimals > 0 ? 1 : 0) < text.size();
    if (!fits) return DecimalStatus::Zero;
    const DecimalStatus status = status_of(digits, number);

    const std::size_t first = end + 1 - count;
    const std::size_t integers = count - decimals;

    // Decimal digits go one byte later, behind the separator; from the last one back, so
    // that the digits may be the text's own bytes.
    if (decimals > 0) {
        for (std::size_t k = 0; k < decimals; ++k)
            text[end - k + 1] = uint8_t(kDigitZero + digits[end - k]);
        text[first + integers] = separator;
    }
    // The integer part, its leading zeros blanked but for the units.
    std::size_t kept = first;
    const std::size_t units = first + integers - 1;
    while (integers > 0 && kept < units && digits[kept] == 0) text[kept++] = kBlank;
    for (std::size_t i = kept; i < first + integers; ++i)
        text[i] = uint8_t(kDigitZero + digits[i]);

    if (status == DecimalStatus::Negative) {
        if (kept > first)
            text[kept - 1] = kMinus;
        else if (integers > 0)
            text[kept] = kMinus;  // the number fills its field: the minus takes its first digit
    }
    return status;
}

DecimalStatus format_number_text(std::span<uint8_t> text, const NumericOperand& number,
                                 uint8_t separator) {
    return format_number_text(text.data(), text, number, separator);
}

}  // namespace korvante::values
