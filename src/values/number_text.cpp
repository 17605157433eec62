#include "values/number_text.h"

#include <algorithm>
#include <array>

#include "machine/cpu.h"

namespace korvante::values {

namespace {

bool is_digit_character(uint8_t b) { return b >= 0x30 && b <= 0x39; }

}  // namespace

NumberScan scan_number_text(std::span<uint8_t> text, uint8_t separator) {
    NumberScan scan;
    const std::size_t n = text.size();
    if (n == 0) return scan;

    std::size_t i = 0;
    while (i < n && text[i] == kBlank) text[i++] = 0;
    if (i == n) {
        scan.ok = true;  // all blanks: zero, no positions
        scan.last_digit = n - 1;
        return scan;
    }

    std::size_t stored = i;  // leading blanks already hold the digit 0
    if (text[i] == kMinus) {
        scan.negative = true;
        text[stored++] = 0;
        ++i;
    }
    bool seen_separator = false;
    std::size_t after_separator = 0;
    for (; i < n; ++i) {
        const uint8_t b = text[i];
        if (b == separator) {
            if (seen_separator) return scan;
            seen_separator = true;
        } else if (b == kBlank) {
            break;
        } else if (is_digit_character(b)) {
            text[stored++] = uint8_t(b & 0x0F);
            if (seen_separator) ++after_separator;
        } else {
            return scan;
        }
    }
    if (stored == 0) return scan;
    scan.ok = true;
    scan.positions = stored;
    scan.last_digit = stored - 1;
    scan.separator_count = seen_separator ? after_separator + 1 : 0;
    return scan;
}

bool parse_number_text(std::span<uint8_t> text, uint8_t separator, NumericOperand& number) {
    const std::size_t length = text.size();
    const uint8_t declared = number.decimals;
    // A layout that leaves no room for its separator and decimals is no number: writing
    // it back would reach outside the operand.
    if (declared != kDecimalsFromText && declared > 0 && length < std::size_t(declared) + 1)
        return false;

    const NumberScan scan = scan_number_text(text, separator);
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
    std::array<uint8_t, kMaxNumberLength> copy;
    std::copy(text.begin(), text.end(), copy.begin());
    NumericOperand number;
    number.decimals = declared_decimals;
    return parse_number_text({copy.data(), text.size()}, separator, number);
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

DecimalStatus format_number_text(std::span<uint8_t> text, const NumericOperand& number,
                                 uint8_t separator) {
    const std::size_t count = number.digit_count;
    const std::size_t decimals = number.decimals;
    const std::size_t end = number.digits_end;

    bool zero = true;
    const bool fits = count > 0 && decimals <= count && end + 1 >= count &&
                      end + (decimals > 0 ? 1 : 0) < text.size();
    if (!fits) {
        for (std::size_t i = 0; i < text.size() && i < count; ++i)
            if (text[i] != 0) zero = false;
        if (zero) return DecimalStatus::Zero;
        return number.sign == kNegativeSign ? DecimalStatus::Negative : DecimalStatus::Positive;
    }

    const std::size_t first = end + 1 - count;
    const std::size_t integers = count - decimals;

    // Decimal digits move one byte later, behind the separator, from the last one back.
    if (decimals > 0) {
        for (std::size_t k = 0; k < decimals; ++k) {
            const std::size_t from = end - k;
            if (text[from] != 0) zero = false;
            text[from + 1] = uint8_t(kDigitZero + text[from]);
        }
        text[first + integers] = separator;
    }
    for (std::size_t k = 0; k < integers; ++k) {
        uint8_t& b = text[first + k];
        if (b != 0) zero = false;
        b = uint8_t(kDigitZero + b);
    }

    // Blank leading zeros, keeping the units digit.
    std::size_t kept = first;
    while (integers > 0 && kept + 1 < first + integers && text[kept] == kDigitZero)
        text[kept++] = kBlank;

    if (zero) return DecimalStatus::Zero;
    if (number.sign != kNegativeSign) return DecimalStatus::Positive;
    if (kept > first)
        text[kept - 1] = kMinus;
    else if (integers > 0)
        text[kept] = kMinus;  // the number fills its field: the minus takes its first digit
    return DecimalStatus::Negative;
}

}  // namespace korvante::values
