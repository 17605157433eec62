#include "values/number_check.h"

namespace korvante::values {

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kMinus = 0x2D;

bool is_digit(uint8_t b) { return b >= 0x30 && b <= 0x39; }

struct Scan {
    bool ok = false;
    std::size_t positions = 0;   // bytes that become digit positions
    std::size_t separator = 0;   // 0 = none, else digits after it + 1
};

// Walks the text as the in-place conversion would: leading blanks and a leading minus
// become zero digits, the separator is dropped, a blank ends the number.
Scan scan(std::span<const uint8_t> text, uint8_t separator) {
    Scan s;
    std::size_t i = 0;
    while (i < text.size() && text[i] == kBlank) ++i;
    if (i == text.size()) {
        s.ok = true;  // all blanks: zero, no positions counted
        return s;
    }
    std::size_t stored = i;
    if (text[i] == kMinus) {
        ++stored;
        ++i;
    }
    bool seen_separator = false;
    std::size_t after_separator = 0;
    for (; i < text.size(); ++i) {
        const uint8_t b = text[i];
        if (b == separator) {
            if (seen_separator) return s;
            seen_separator = true;
        } else if (b == kBlank) {
            break;
        } else if (is_digit(b)) {
            ++stored;
            if (seen_separator) ++after_separator;
        } else {
            return s;
        }
    }
    if (stored == 0) return s;
    s.ok = true;
    s.positions = stored;
    s.separator = seen_separator ? after_separator + 1 : 0;
    return s;
}

}  // namespace

bool number_text_valid(std::span<const uint8_t> text, uint8_t declared_decimals,
                       uint8_t separator) {
    // The conversion needs at least one byte; an empty text is no number.
    if (text.empty()) return false;
    const Scan s = scan(text, separator);
    if (!s.ok) return false;
    if (text.size() > kMaxNumberLength) return false;

    const std::size_t length = text.size();
    const std::size_t found_decimals = s.separator > 0 ? s.separator - 1 : 0;
    const std::size_t digit_positions = s.separator > 0 ? length - 1 : length;
    // Something after a blank that ended the number.
    if (s.positions > 0 && s.positions != digit_positions) return false;
    if (declared_decimals == kDecimalsFromText || declared_decimals == found_decimals)
        return true;
    // An all-blank text is zero in whatever layout was declared.
    return s.positions == 0;
}

}  // namespace korvante::values
