// Random operand pairs through the decimal statements, checked against big-integer
// arithmetic (GMP) and the layout rules written out on their own: the first operand's
// width and decimals, digits beyond them dropped and never rounded, a negative number
// that fills its field giving its leading digit to the minus, no minus without an
// integer place, no minus on zero.

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/opcodes.h"
#include "machine/cpu.h"
#include "support/service_fixture.h"
#include "values/decimal_operations.h"
#include "values/value_operands.h"
#include "values/value_statements.h"
#include "values/var_descriptor.h"

namespace korvante::values {
namespace {

using Op = DecimalOperation;

// One random operand: its text and, independently, its value.
struct Number {
    std::string text;
    uint8_t declared;  // the descriptor's decimals, or kDecimalsFromText
    int decimals;      // of the value
    int places;        // digit positions: the length, less one with decimals or a blank layout
    bool negative;
    mpz_class scaled;  // the magnitude times 10 to the power decimals
    bool bad = false;  // a letter in place of one byte: no number at all
};

mpz_class power_of_ten(int n) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, unsigned(n));
    return p;
}

class NumberSource {
public:
    explicit NumberSource(uint64_t seed) : rng_(seed) {}

    int below(int n) { return int(rng_() % uint64_t(n)); }

    // A variable has 0-15 decimals; a literal any number its length allows. One in fifty
    // is spoilt by a letter.
    Number make(bool literal, char separator) {
        Number n = make_valid(literal, separator);
        if (below(50) == 0) {
            n.text[std::size_t(below(int(n.text.size())))] = 'x';
            n.bad = true;
        }
        return n;
    }

private:
    Number make_valid(bool literal, char separator) {
        const int decimals = literal ? below(20) : below(16);
        const int min_length = decimals > 0 ? decimals + 1 : 1;
        const int length = min_length + below(20 - min_length + 1);
        Number n;
        n.declared = literal ? kDecimalsFromText : uint8_t(decimals);
        n.decimals = decimals;
        const int integer_places = length - decimals - (decimals > 0 ? 1 : 0);

        if (below(40) == 0) {  // all blanks: zero in the declared layout
            n.text.assign(std::size_t(length), ' ');
            n.negative = false;
            n.scaled = 0;
            n.decimals = literal ? 0 : decimals;
            n.places = literal || decimals == 0 ? length : length - 1;
            return n;
        }

        n.negative = integer_places > 0 && below(2) == 0;
        const int room = integer_places - (n.negative ? 1 : 0);
        const int shown = below(4) == 0 ? room : below(room + 1);  // often full, often short
        std::string digits;
        for (int i = 0; i < shown + decimals; ++i) digits.push_back(char('0' + digit()));
        n.text.assign(std::size_t(room - shown), ' ');
        if (n.negative) n.text.push_back('-');
        n.text += digits.substr(0, std::size_t(shown));
        if (decimals > 0) {
            n.text.push_back(separator);
            n.text += digits.substr(std::size_t(shown));
        }
        n.scaled = digits.empty() ? mpz_class(0) : mpz_class(digits, 10);
        n.places = decimals > 0 ? length - 1 : length;
        return n;
    }

    // Mostly 0 and 9 at the ends, so that carries, borrows and zeros are frequent.
    int digit() {
        const int r = below(10);
        if (r < 2) return 0;
        if (r < 4) return 9;
        return below(10);
    }

    std::mt19937_64 rng_;
};

// The canonical text of a magnitude below 10 to the power places.
std::string layout(const mpz_class& magnitude, bool negative, int places, int decimals,
                   char separator) {
    std::string digits = magnitude.get_str();
    digits.insert(0, std::size_t(places) - digits.size(), '0');
    const int integers = places - decimals;
    std::string integer_part = digits.substr(0, std::size_t(integers));
    std::size_t first_kept = 0;
    while (first_kept + 1 < integer_part.size() && integer_part[first_kept] == '0')
        integer_part[first_kept++] = ' ';
    if (negative && magnitude != 0 && integers > 0)
        integer_part[first_kept > 0 ? first_kept - 1 : 0] = '-';
    if (decimals == 0) return integer_part;
    return integer_part + separator + digits.substr(std::size_t(integers));
}

struct Expected {
    DecimalFailure failure = DecimalFailure::None;
    DecimalStatus status = DecimalStatus::Zero;
    std::string first;  // empty for a comparison
    std::string second;
};

DecimalStatus status_of(const mpz_class& magnitude, bool negative) {
    if (magnitude == 0) return DecimalStatus::Zero;
    return negative ? DecimalStatus::Negative : DecimalStatus::Positive;
}

// What the statement must do, from the values alone.
Expected oracle(Op op, const Number& a, const Number& b, char separator) {
    Expected e;
    // A move reads nothing of the first operand's old text.
    if ((a.bad && op != Op::Move) || b.bad) {
        e.failure = DecimalFailure::BadNumber;
        return e;
    }
    const mpz_class modulus = power_of_ten(a.places);
    // The second operand in the first's places: decimals beyond the first's dropped,
    // integer places above the first's dropped.
    mpz_class aligned = b.scaled;
    if (b.decimals > a.decimals)
        aligned /= power_of_ten(b.decimals - a.decimals);  // truncates: both are positive
    else
        aligned *= power_of_ten(a.decimals - b.decimals);
    aligned %= modulus;

    mpz_class result;
    bool negative = false;
    switch (op) {
    case Op::Move:
        result = aligned;
        negative = b.negative;
        break;
    case Op::Add:
    case Op::Subtract: {
        const bool b_negative = op == Op::Add ? b.negative : !b.negative;
        if (a.negative == b_negative) {
            result = (a.scaled + aligned) % modulus;
            negative = a.negative;
        } else if (a.scaled >= aligned) {
            result = a.scaled - aligned;
            negative = a.negative;
        } else {
            result = aligned - a.scaled;
            negative = !a.negative;
        }
        break;
    }
    case Op::Compare:
        if (a.negative != b.negative) {
            e.status = a.negative ? DecimalStatus::Negative : DecimalStatus::Positive;
        } else if (a.scaled == aligned) {
            e.status = DecimalStatus::Zero;
        } else {
            const bool a_larger = a.scaled > aligned;
            e.status = a_larger != a.negative ? DecimalStatus::Positive : DecimalStatus::Negative;
        }
        e.second = layout(b.scaled, b.negative, b.places, b.decimals, separator);
        return e;
    case Op::Multiply:
        result = (a.scaled * b.scaled / power_of_ten(b.decimals)) % modulus;
        negative = a.negative != b.negative;
        break;
    case Op::Divide:
        if (a.scaled == 0) {
            result = 0;
        } else if (b.scaled == 0) {
            e.failure = DecimalFailure::DivideByZero;
            return e;
        } else {
            result = (a.scaled * power_of_ten(b.decimals) / b.scaled) % modulus;
        }
        negative = a.negative != b.negative;
        break;
    }
    e.status = status_of(result, negative);
    e.first = layout(result, negative, a.places, a.decimals, separator);
    e.second = layout(b.scaled, b.negative, b.places, b.decimals, separator);
    return e;
}

struct Observed {
    DecimalFailure failure = DecimalFailure::None;
    DecimalStatus status = DecimalStatus::Zero;
    std::string first;
    std::string second;
};

uint8_t opcode_of(Op op) {
    switch (op) {
    case Op::Move: return kernel::NUM_MOVE;
    case Op::Add: return kernel::NUM_ADD;
    case Op::Subtract: return kernel::NUM_SUB;
    case Op::Compare: return kernel::NUM_COMPARE;
    case Op::Multiply: return kernel::NUM_MUL;
    case Op::Divide: return kernel::NUM_DIV;
    }
    return 0;
}

// Each pair goes through the operand frame as a module's statement would: operand 1 a
// variable, operand 2 a variable or a literal.
class DecimalDifferential : public testing::RuntimeTest {
protected:
    void variable(uint16_t desc, uint16_t at, const Number& n) {
        descriptor(desc, uint8_t(DESC_NUMERIC | n.declared), at, uint8_t(n.text.size()));
        put_text(at, n.text);
    }

    Observed run(Op op, const Number& a, const Number& b, char separator) {
        rt().set_data8(kernel::cell::kDecimalSeparator, uint8_t(separator));
        variable(kD1, kText1, a);
        const bool literal = b.declared == kDecimalsFromText;
        std::vector<uint8_t> operands = kTwoVariables;
        if (literal) {
            operands = with_literal(b.text);
        } else {
            variable(kD2, kText2, b);
        }
        Observed o;
        try {
            const uint16_t flags = call(value_statement, opcode_of(op), operands).flags;
            if (flags & machine::flags::ZF)
                o.status = DecimalStatus::Zero;
            else if ((flags & machine::flags::CF) && (flags & machine::flags::SF))
                o.status = DecimalStatus::Negative;
            else
                o.status = DecimalStatus::Positive;
        } catch (const kernel::RuntimeError& e) {
            o.failure = e.code == kernel::ERR_DIVIDE_BY_ZERO ? DecimalFailure::DivideByZero
                                                             : DecimalFailure::BadNumber;
        }
        o.first = text_at(kText1, a.text.size());
        if (literal) {
            for (std::size_t i = 0; i < b.text.size(); ++i)
                o.second.push_back(
                    char(mem().read8(kernel::seg::kCode, uint16_t(testing::kCallAt + 4 + i))));
        } else {
            o.second = text_at(kText2, b.text.size());
        }
        return o;
    }
};

const char* status_name(DecimalStatus s) {
    switch (s) {
    case DecimalStatus::Zero: return "zero";
    case DecimalStatus::Negative: return "negative";
    case DecimalStatus::Positive: return "positive";
    }
    return "?";
}

std::string describe(const Number& n) {
    std::ostringstream s;
    s << '"' << n.text << "\" ("
      << (n.declared == kDecimalsFromText ? std::string("literal")
                                          : std::to_string(n.declared) + " decimals")
      << ")";
    return s.str();
}

TEST_F(DecimalDifferential, RandomOperandPairsAgreeWithBigIntegerArithmetic) {
    constexpr int kCasesPerOperation = 20000;
    constexpr uint64_t kSeed = 0x5EED2026;
    const Op operations[] = {Op::Move, Op::Add, Op::Subtract, Op::Compare, Op::Multiply,
                             Op::Divide};
    const char* names[] = {"move", "add", "subtract", "compare", "multiply", "divide"};

    NumberSource source(kSeed);
    for (int o = 0; o < 6; ++o) {
        for (int i = 0; i < kCasesPerOperation; ++i) {
            const char separator = source.below(8) == 0 ? ',' : '.';
            const Number a = source.make(false, separator);
            const Number b = source.make(source.below(2) == 0, separator);
            Expected want = oracle(operations[o], a, b, separator);
            // What the statement leaves behind: a comparison does not write the first
            // operand, a literal is never rewritten, a refused statement writes nothing.
            if (operations[o] == Op::Compare || want.failure != DecimalFailure::None)
                want.first = a.text;
            if (b.declared == kDecimalsFromText || want.failure != DecimalFailure::None)
                want.second = b.text;
            const Observed got = run(operations[o], a, b, separator);

            bool same = got.failure == want.failure && got.first == want.first &&
                        got.second == want.second;
            if (same && want.failure == DecimalFailure::None) same = got.status == want.status;
            if (!same) {
                FAIL() << names[o] << " of " << describe(a) << " with " << describe(b)
                       << ", separator '" << separator << "' (case " << i << ", seed "
                       << kSeed << "): expected \"" << want.first << "\" "
                       << status_name(want.status) << ", second \"" << want.second
                       << "\", failure " << int(want.failure) << "; got \"" << got.first
                       << "\" " << status_name(got.status) << ", second \"" << got.second
                       << "\", failure " << int(got.failure);
            }
        }
    }
}

}  // namespace
}  // namespace korvante::values
