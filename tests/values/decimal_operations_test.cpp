/*
 * Runs tables of decimal operations through perform_decimal_operation and checks the failure, the
 * status and the text left in the first operand. run_cases wraps each row's texts as operands,
 * performs the operation and has write_number_text turn the result back into text. The first
 * operand's length and declared decimals fix the layout of the result, so high digits that do not
 * fit are dropped and extra decimals are cut, not rounded.
 */
#include "values/decimal_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace korvante::values {
namespace {

using Op = DecimalOperation;
using S = DecimalStatus;
constexpr uint8_t kLit = kDecimalsFromText;
constexpr DecimalFailure kBad = DecimalFailure::BadNumber;
constexpr DecimalFailure kByZero = DecimalFailure::DivideByZero;

// The operand points into text and owns nothing, so the string must outlive it and keep its
// buffer.
DecimalOperand operand(const std::string& text, uint8_t decimals) {
    DecimalOperand o;
    o.text = reinterpret_cast<const uint8_t*>(text.data());
    o.length = uint8_t(text.size());
    o.declared_decimals = decimals;
    return o;
}

const char* name_of(Op op) {
    switch (op) {
    case Op::Move: return "move";
    case Op::Add: return "add";
    case Op::Subtract: return "subtract";
    case Op::Compare: return "compare";
    case Op::Multiply: return "multiply";
    case Op::Divide: return "divide";
    }
    return "?";
}

// When failure is set, run_cases checks nothing else, so result and status have no effect in such
// a row. The pointers own nothing: a c_str() of a temporary in a table is valid only until the
// run_cases call ends.
struct Case {
    Op op;
    const char* first;
    uint8_t first_decimals;
    const char* second;
    uint8_t second_decimals;  // kLit: a literal, its text decides
    const char* result;       // the first operand afterwards; "" for a comparison
    S status;
    DecimalFailure failure = DecimalFailure::None;
    const char* second_after = nullptr;  // the second operand's canonical text, if checked
};

void run_cases(std::initializer_list<Case> cases, char separator = '.') {
    // Shared by the whole table, so an operation must cope with the digits that earlier rows left
    // behind.
    DigitRegisters registers;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.op)) + " \"" + c.first + "\" (" +
                     std::to_string(c.first_decimals) + ") with \"" + c.second + "\"");
        std::string text1 = c.first;
        std::string text2 = c.second;
        DecimalOperand first = operand(text1, c.first_decimals);
        DecimalOperand second = operand(text2, c.second_decimals);
        const DecimalOutcome outcome =
            perform_decimal_operation(c.op, first, second, uint8_t(separator), registers);
        EXPECT_EQ(outcome.failure, c.failure);
        if (c.failure != DecimalFailure::None) continue;
        EXPECT_EQ(outcome.status, c.status);
        if (c.op != Op::Compare) {
            write_number_text(first, reinterpret_cast<uint8_t*>(text1.data()), uint8_t(separator));
            EXPECT_EQ(text1, c.result);
        }
        // The operation must keep the second operand's value: 0.25 comes back whole although the
        // addition to 1.5 used just one of its decimals, and 007 comes back as two blanks and 7.
        if (c.second_after) {
            write_number_text(second, reinterpret_cast<uint8_t*>(text2.data()), uint8_t(separator));
            EXPECT_EQ(text2, c.second_after);
        }
    }
}

// Six bytes with two decimals leave three whole places, so 1000.5 is cut to 000.50 and shown as
// 0.50. A minus without a free place is missing from the text, yet the status stays Negative, as
// with -0.55 in three bytes. A blank source counts as zero, an empty one is a bad number.
TEST(DecimalOperations, MoveCutsToTheFirstOperandsLayout) {
    run_cases({
        {Op::Move, "  0.00", 2, "12.345", kLit, " 12.34", S::Positive},
        {Op::Move, "  0.00", 2, "-5", kLit, " -5.00", S::Negative},
        {Op::Move, "  0.00", 2, "1000.5", kLit, "  0.50", S::Positive},
        {Op::Move, "9.99", 2, "   ", kLit, "0.00", S::Zero},
        {Op::Move, "  7", 0, "-1.99", kLit, " -1", S::Negative},
        {Op::Move, "  7", 0, "-123", kLit, "-23", S::Negative},  // the minus takes a digit
        {Op::Move, "0.00", 2, "-0.55", kLit, "-.55", S::Negative},
        {Op::Move, "0.0", 2, "-0.55", kLit, ".55", S::Negative},  // no place for a minus
        {Op::Move, "  5", 0, "-0", kLit, "  0", S::Zero},
        {Op::Move, "  0.00", 2, ".000000000000000001", kLit, "  0.00", S::Zero},
        {Op::Move, "abc", 0, "1", kLit, "  1", S::Positive},  // the old text is not read
        {Op::Move, "  5", 0, " 1 2", kLit, "", S::Zero, kBad},
        {Op::Move, "  5", 0, "", kLit, "", S::Zero, kBad},
    });
}

TEST(DecimalOperations, AddAndSubtractAlignAtThePoint) {
    run_cases({
        {Op::Add, "  1.50", 2, "2.25", kLit, "  3.75", S::Positive},
        {Op::Add, "  9.99", 2, "0.01", kLit, " 10.00", S::Positive},
        {Op::Add, "999.99", 2, "0.01", kLit, "  0.00", S::Zero},  // the carry is lost
        {Op::Subtract, "  1.50", 2, "2.25", kLit, " -0.75", S::Negative},
        {Op::Subtract, "  1.50", 2, "1.50", kLit, "  0.00", S::Zero},
        {Op::Subtract, "  0.00", 2, "0.01", kLit, " -0.01", S::Negative},
        {Op::Subtract, "  1", 0, "100", kLit, "-99", S::Negative},
        {Op::Subtract, "  1", 0, "999", kLit, "-98", S::Negative},
        {Op::Subtract, " 1.5", 1, "0.05", kLit, " 1.5", S::Positive},
        {Op::Add, "  5", 0, "-7", kLit, " -2", S::Negative},
        {Op::Subtract, " -5", 0, "-7", kLit, "  2", S::Positive},
        {Op::Add, " -5", 0, "5", kLit, "  0", S::Zero},
        {Op::Add, "  -", 0, "0", kLit, "  0", S::Zero},
        {Op::Add, "12.", 0, "1", kLit, "13.", S::Positive},  // a separator at the very end
        {Op::Add, "  5", 0, " 007", 0, " 12", S::Positive, DecimalFailure::None, "   7"},
        {Op::Add, "  1.5", 1, "0.25", 2, "  1.7", S::Positive, DecimalFailure::None, "0.25"},
        {Op::Add, "  1.50", 2, "1.5", 2, "", S::Zero, kBad},
        {Op::Add, "  1.5", 2, "1.5", kLit, "", S::Zero, kBad},
    });
}

// Both sides are compared in the first operand's layout. Against the three places of "  5", 1000
// is cut to 000, so 5 counts as greater; with one decimal, 1.55 is cut to 1.5 and counts as equal.
TEST(DecimalOperations, CompareWithTheFirstOperandsPlaces) {
    run_cases({
        {Op::Compare, "  5", 0, "4", kLit, "", S::Positive},
        {Op::Compare, "  5", 0, "5", kLit, "", S::Zero},
        {Op::Compare, "  5", 0, "6", kLit, "", S::Negative},
        {Op::Compare, " -5", 0, "6", kLit, "", S::Negative},
        {Op::Compare, "  5", 0, "-6", kLit, "", S::Positive},
        {Op::Compare, " -5", 0, "-6", kLit, "", S::Positive},
        {Op::Compare, " -6", 0, "-5", kLit, "", S::Negative},
        {Op::Compare, "  5", 0, "1000", kLit, "", S::Positive},
        {Op::Compare, " 1.5", 1, "1.55", kLit, "", S::Zero},
        // Different signs decide alone, even between zeros.
        {Op::Compare, " -0", 0, "0", kLit, "", S::Negative},
        {Op::Compare, "  -", 0, "0", kLit, "", S::Negative},
        {Op::Compare, "  0", 0, "-0", kLit, "", S::Positive},
        {Op::Compare, "007", 0, "007", 0, "", S::Zero, DecimalFailure::None, "  7"},
        {Op::Compare, "123456789012345678901", 0, "1", kLit, "", S::Zero, kBad},
    });
}

// The product is cut at both ends: 1.55 * 3.3 = 5.115 keeps 5.11, and 99 * 99 = 9801 keeps 801 in
// three places.
TEST(DecimalOperations, MultiplyKeepsTheLowPlaces) {
    // The largest factors that fit: (10^20 - 1)^2 = 10^40 - 2 * 10^20 + 1, whose low twenty digits
    // are nineteen zeros and a 1.
    const std::string nines(20, '9');
    run_cases({
        {Op::Multiply, "  1.50", 2, "3", kLit, "  4.50", S::Positive},
        {Op::Multiply, "  1.50", 2, "  3", 0, "  4.50", S::Positive},
        {Op::Multiply, "  1.55", 2, "3.3", kLit, "  5.11", S::Positive},
        {Op::Multiply, "  2.50", 2, "-0.5", kLit, " -1.25", S::Negative},
        {Op::Multiply, "  99", 0, "99", kLit, "9801", S::Positive},
        {Op::Multiply, " 99", 0, "99", kLit, "801", S::Positive},
        {Op::Multiply, " -9", 0, "-9", kLit, " 81", S::Positive},
        {Op::Multiply, " -9", 0, "0", kLit, "  0", S::Zero},
        {Op::Multiply, "0.0001", 4, "0.0001", kLit, "0.0000", S::Zero},
        {Op::Multiply, nines.c_str(), 0, nines.c_str(), kLit, "                   1",
         S::Positive},
    });
}

// Quotients are cut toward zero and then to the layout: 1.00 / 0.0003 = 3333.33 keeps 333.33, and
// -0.01 / 4 = -0.0025 becomes 0.00 with status Zero. Zero divided by zero gives zero, not
// DivideByZero, but the divisor must still be a number, as the row with x shows.
TEST(DecimalOperations, DivideTruncatesToTheFirstOperandsDecimals) {
    const std::string nines(20, '9');
    const std::string ones(20, '1');
    run_cases({
        {Op::Divide, " 10.00", 2, "3", kLit, "  3.33", S::Positive},
        {Op::Divide, "  7", 0, "2", kLit, "  3", S::Positive},
        {Op::Divide, "  7", 0, "-2", kLit, " -3", S::Negative},
        {Op::Divide, "  7.00", 2, "2", kLit, "  3.50", S::Positive},
        {Op::Divide, "  1", 0, "3", kLit, "  0", S::Zero},
        {Op::Divide, "  100", 0, "0.03", kLit, " 3333", S::Positive},
        {Op::Divide, "  1.00", 2, "0.0003", kLit, "333.33", S::Positive},
        {Op::Divide, "999", 0, "0.01", kLit, "900", S::Positive},
        {Op::Divide, "-10.00", 2, "4", kLit, " -2.50", S::Negative},
        {Op::Divide, " 10.00", 2, "-4", kLit, " -2.50", S::Negative},
        {Op::Divide, " -0.01", 2, "4", kLit, "  0.00", S::Zero},
        {Op::Divide, nines.c_str(), 0, "9", kLit, ones.c_str(), S::Positive},
        {Op::Divide, "0.000000000000001", 15, "0.000000000000003", 15, "0.333333333333333",
         S::Positive},
        {Op::Divide, "0.000000000000001", 15, "0.000000000000003", kLit, "0.333333333333333",
         S::Positive},
        {Op::Divide, " 10.00", 2, "0", kLit, "", S::Zero, kByZero},
        {Op::Divide, "  0.00", 2, "0", kLit, "  0.00", S::Zero},
        {Op::Divide, "  0.00", 2, "x", kLit, "", S::Zero, kBad},
    });
}

// With the comma set, a point is refused in either operand, and results are written with the comma
// too.
TEST(DecimalOperations, TheCountrysSeparatorIsTheOnlyOne) {
    run_cases(
        {
            {Op::Add, "  1,50", 2, "2,25", kLit, "  3,75", S::Positive},
            {Op::Move, "  0,00", 2, "-5", kLit, " -5,00", S::Negative},
            {Op::Divide, " 10,00", 2, "3", kLit, "  3,33", S::Positive},
            {Op::Add, "  1,50", 2, "2.25", kLit, "", S::Zero, kBad},
            {Op::Add, "  1.50", 2, "2", kLit, "", S::Zero, kBad},
        },
        ',');
}

// The limit counts bytes, not digits: three blanks and seventeen ones pass, one more blank fails.
// It holds for the first operand of a Move too, although its old text is not read. Two decimals
// and their separator need three bytes, so a two-byte layout is refused.
TEST(DecimalOperations, TwentyBytesAtMost) {
    const std::string twenty = "   " + std::string(17, '1');
    const std::string twenty_one = " " + twenty;
    run_cases({
        {Op::Add, twenty.c_str(), 0, "1", kLit,
         ("   " + std::string(16, '1') + "2").c_str(), S::Positive},
        {Op::Add, twenty_one.c_str(), 0, "1", kLit, "", S::Zero, kBad},
        {Op::Move, twenty_one.c_str(), 0, "1", kLit, "", S::Zero, kBad},
        {Op::Add, "  1", 0, twenty_one.c_str(), 0, "", S::Zero, kBad},
        {Op::Add, "  1", 0, twenty_one.c_str(), kLit, "", S::Zero, kBad},
        // A layout without room for its separator and decimals.
        {Op::Move, "  ", 2, "1", kLit, "", S::Zero, kBad},
    });
}

}  // namespace
}  // namespace korvante::values
