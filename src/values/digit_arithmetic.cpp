#include "values/digit_arithmetic.h"

#include <algorithm>
#include <cstring>

namespace korvante::values {

namespace {

// Adds the `count` places of b that end at index b_last into those of a that end at
// a_last, least significant first, then runs the carry through at most `above` places of
// a above them. Returns the carry that is left.
int add_places(uint8_t* a, int a_last, const uint8_t* b, int b_last, int count, int above) {
    int carry = 0;
    for (int k = 0; k < count; ++k) {
        const int v = a[a_last - k] + b[b_last - k] + carry;
        carry = v >= 10;
        a[a_last - k] = uint8_t(carry ? v - 10 : v);
    }
    for (int i = a_last - count; carry && i > a_last - count - above; --i) {
        if (a[i] == 9) {
            a[i] = 0;
        } else {
            ++a[i];
            carry = 0;
        }
    }
    return carry;
}

// The same for a - b; returns the borrow that is left.
int subtract_places(uint8_t* a, int a_last, const uint8_t* b, int b_last, int count,
                    int above) {
    int borrow = 0;
    for (int k = 0; k < count; ++k) {
        const int v = a[a_last - k] - b[b_last - k] - borrow;
        borrow = v < 0;
        a[a_last - k] = uint8_t(borrow ? v + 10 : v);
    }
    for (int i = a_last - count; borrow && i > a_last - count - above; --i) {
        if (a[i] == 0) {
            a[i] = 9;
        } else {
            --a[i];
            borrow = 0;
        }
    }
    return borrow;
}

// The registers' digits in use lie between the first and the last place of a window;
// every place outside it is 0. Adding or subtracting a register therefore needs only its
// window and the carry or borrow that runs on above it: the outcome is that of the
// operation over all forty places.
struct Window {
    int first;
    int last;
    int places() const { return last - first + 1; }
};

void add_register(uint8_t* acc, const uint8_t* reg, Window w) {
    add_places(acc, w.last, reg, w.last, w.places(), w.first);
}

// Adds the register `times` times (0-9) in one pass: each place takes times x its digit
// and the carry, which may now be up to 9, and the carry runs on above the window.
void add_register_times(uint8_t* acc, const uint8_t* reg, Window w, int times) {
    int carry = 0;
    for (int i = w.last; i >= w.first; --i) {
        const int v = acc[i] + times * reg[i] + carry;
        carry = v / 10;
        acc[i] = uint8_t(v - 10 * carry);
    }
    for (int i = w.first - 1; carry && i >= 0; --i) {
        const int v = acc[i] + carry;
        carry = v / 10;
        acc[i] = uint8_t(v - 10 * carry);
    }
}

// Whether the subtraction borrowed out of the first place.
bool subtract_register(uint8_t* acc, const uint8_t* reg, Window w) {
    return subtract_places(acc, w.last, reg, w.last, w.places(), w.first) != 0;
}

int leading_zero_places(const uint8_t* digits, int count) {
    int n = 0;
    while (n < count && digits[n] == 0) ++n;
    return n;
}

int last_nonzero_place(const uint8_t* digits, int count) {
    int i = count - 1;
    while (i > 0 && digits[i] == 0) --i;
    return i;
}

// One place towards the most significant end: the first place falls out, the last is 0.
void shift_up(uint8_t* reg, Window& w) {
    const int from = std::max(w.first, 1);
    std::memmove(reg + from - 1, reg + from, std::size_t(w.last - from + 1));
    reg[w.last] = 0;
    w.first = from - 1;
    w.last -= 1;
}

// One place towards the least significant end: the first place becomes 0.
void shift_down(uint8_t* reg, Window& w) {
    const int last = std::min(w.last, kRegisterPlaces - 2);
    std::memmove(reg + w.first + 1, reg + w.first, std::size_t(last - w.first + 1));
    reg[w.first] = 0;
    w.first += 1;
    w.last = last + 1;
}

void clear(DigitRegisters& r) {
    r.digit_accumulator.fill(0);
    r.digit_operand_register.fill(0);
}

// The ten's complement of all places: zeros stay up to the first digit that is not,
// which becomes 10 - digit; every digit above it becomes 9 - digit.
void tens_complement(DigitSpan n) {
    int i = n.count - 1;
    while (i >= 0 && n.digits[i] == 0) --i;
    if (i < 0) return;
    n.digits[i] = uint8_t(10 - n.digits[i]);
    for (--i; i >= 0; --i) n.digits[i] = uint8_t(9 - n.digits[i]);
}

}  // namespace

bool DigitSpan::all_zero() const {
    for (int i = 0; i < count; ++i)
        if (digits[i] != 0) return false;
    return true;
}

void add_aligned(DigitSpan first, const DigitSpan& second) {
    const Alignment a = align(first, second);
    add_places(first.digits, a.last1, second.digits, a.last2, a.common, a.extra);
}

bool subtract_aligned(DigitSpan first, const DigitSpan& second) {
    const Alignment a = align(first, second);
    if (subtract_places(first.digits, a.last1, second.digits, a.last2, a.common, a.extra) == 0)
        return false;
    tens_complement(first);
    return true;
}

void move_aligned(DigitSpan first, const DigitSpan& second) {
    const Alignment a = align(first, second);
    for (int k = 0; k < a.common; ++k) first.digits[a.last1 - k] = second.digits[a.last2 - k];
}

void multiply_digits(DigitRegisters& registers, DigitSpan first, const DigitSpan& second) {
    clear(registers);
    uint8_t* acc = registers.digit_accumulator.data();
    uint8_t* reg = registers.digit_operand_register.data();

    Window w{kRegisterPlaces - first.count, kRegisterPlaces - 1};
    std::memcpy(reg + w.first, first.digits, std::size_t(first.count));

    for (int i = second.count - 1; i >= 0; --i) {
        if (second.digits[i] != 0) add_register_times(acc, reg, w, second.digits[i]);
        if (i > 0) shift_up(reg, w);
    }

    // The product has first.decimals + second.decimals places after the point; every
    // place of the first number is among the common places of this move.
    std::memset(first.digits, 0, std::size_t(first.count));
    move_aligned(first, DigitSpan{acc, kRegisterPlaces, first.decimals + second.decimals});
}

bool divide_digits(DigitRegisters& registers, DigitSpan first, const DigitSpan& second) {
    clear(registers);
    uint8_t* acc = registers.digit_accumulator.data();
    uint8_t* reg = registers.digit_operand_register.data();

    // The dividend times 10 to the power s and the divisor times 10 to the power t: their
    // integer quotient is the true quotient times 10 to the power of the first's decimals.
    const int s = std::max(first.decimals, second.decimals);
    std::memcpy(acc + kRegisterPlaces - s - first.count, first.digits, std::size_t(first.count));
    if (first.all_zero()) return true;

    const int t = std::max(0, first.decimals - second.decimals);
    std::memcpy(reg + kRegisterPlaces - t - second.count, second.digits,
                std::size_t(second.count));
    if (second.all_zero()) return false;

    std::memset(first.digits, 0, std::size_t(first.count));

    const int a = leading_zero_places(acc, kRegisterPlaces);
    const int b = leading_zero_places(reg, kRegisterPlaces);
    Window w{b, last_nonzero_place(reg, kRegisterPlaces)};
    int q = 1;
    if (b >= a) {
        for (int k = 0; k < b - a; ++k) shift_up(reg, w);
        q = b - a + 1;
    }

    // The last quotient digit falls on the first number's last place; digits above its
    // first place are computed and dropped.
    for (int j = 0; j < q; ++j) {
        const int place = first.count - q + j;
        while (!subtract_register(acc, reg, w)) {
            if (place >= 0) ++first.digits[place];
        }
        add_register(acc, reg, w);  // the subtraction that borrowed is undone
        if (j + 1 < q) shift_down(reg, w);
    }
    return true;
}

}  // namespace korvante::values
