#pragma once
// Decimal arithmetic on numbers in working form: digit values 0-9, most significant
// first, aligned at the decimal point. The first operand fixes the width and the decimal
// places: what does not fit into it is dropped, never rounded.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace korvante::values {

// The digits of one number: `count` places, the last `decimals` of them after the point.
struct DigitSpan {
    uint8_t* digits;
    int count;
    int decimals;

    int integer_places() const { return count - decimals; }
    bool all_zero() const;
};

// The places both numbers have, and the first's integer places above the second's, into
// which a carry or borrow may run.
struct Alignment {
    int last1;   // index in the first number of the least significant common place
    int last2;   // the same place in the second number
    int common;  // common places, aligned at the decimal point
    int extra;   // the first number's integer places above the second's
};
inline Alignment align(const DigitSpan& first, const DigitSpan& second) {
    const int decimals = std::min(first.decimals, second.decimals);
    const int integers = std::min(first.integer_places(), second.integer_places());
    Alignment a;
    a.last1 = first.count - 1 - first.decimals + decimals;
    a.last2 = second.count - 1 - second.decimals + decimals;
    a.common = integers + decimals;
    a.extra = std::max(0, first.integer_places() - second.integer_places());
    return a;
}

// first := first + second over the common places; a carry runs through the extra places
// and is lost above them.
void add_aligned(DigitSpan first, const DigitSpan& second);

// first := first - second likewise. When a borrow is still pending at the top the first
// number was the smaller: its digits become their ten's complement and the result is
// true, so that the caller inverts its sign.
bool subtract_aligned(DigitSpan first, const DigitSpan& second);

// first := second, cut to the first's places. The first number's digits are zero before.
void move_aligned(DigitSpan first, const DigitSpan& second);

// The two work registers of multiplication and division, so that no intermediate digit
// is lost: a product has at most 20 + 20 digits, a dividend shifted for division at most
// 20 + 19.
inline constexpr int kRegisterPlaces = 40;

struct DigitRegisters {
    std::array<uint8_t, kRegisterPlaces> digit_accumulator{};
    std::array<uint8_t, kRegisterPlaces> digit_operand_register{};
};

// first := first x second in the registers: for each digit of the second, from its last,
// the first (shifted one place further each time) is added that digit's value times to
// the accumulator. The product is then cut to the first's places: decimal places beyond
// its own and integer places above its own are dropped.
void multiply_digits(DigitRegisters& registers, DigitSpan first, const DigitSpan& second);

// first := first / second by restoring long division in the registers, truncated to the
// first's decimal places and cut to its integer places. A zero dividend gives zero
// whatever the divisor; otherwise a zero divisor is refused (false) with the first
// number unchanged.
bool divide_digits(DigitRegisters& registers, DigitSpan first, const DigitSpan& second);

}  // namespace korvante::values
