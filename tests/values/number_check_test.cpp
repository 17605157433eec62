/*
 * Checks number_text_valid, the yes-or-no test for number texts, with declared decimals, with
 * decimals taken from the text and with both separators.
 */
#include "values/number_text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace korvante::values {
namespace {

bool valid(std::string_view text, uint8_t decimals, char separator = '.') {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    return number_text_valid(bytes, decimals, uint8_t(separator));
}

// Blanks may lead but not follow a digit, and blanks alone or a lone minus still count as a
// number. Declared decimals must match exactly: with two, 1.50 passes, but 1.5 and 150 do not.
// With none, a separator is accepted only at the very end, as in "12.".
TEST(NumberCheck, DeclaredDecimals) {
    struct Case {
        const char* text;
        uint8_t decimals;
        bool valid;
    };
    const Case cases[] = {
        {"  12", 0, true},   {"12  ", 0, false},  {"-12", 0, true},
        {" 1.5", 0, false},  {"1.5.", 0, false},  {"abc", 0, false},
        {"    ", 0, true},   {"-", 0, true},      {"  -", 0, true},
        {"1-2", 0, false},   {"12.", 0, true},    {".", 0, false},
        {"-1 2", 0, false},  {" 1.50", 2, true},  {" 1.5", 2, false},
        {" 150", 2, false},  {"    ", 2, true},   {"  .55", 2, true},
        {"12345678901234567890", 0, true},        {"123456789012345678901", 0, false},
        {"                     ", 0, false},       {"-.55", 2, true},
        // No room for the separator and the declared decimals.
        {"  ", 2, false},    {"   ", 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valid(c.text, c.decimals), c.valid)
            << '"' << c.text << "\" with " << int(c.decimals) << " decimals";
}

// No number of decimals is prescribed, so 3.25 and 7 both pass, but an empty text and a minus
// after a digit are refused.
TEST(NumberCheck, LiteralsBringTheirOwnDecimals) {
    EXPECT_TRUE(valid("3.25", kDecimalsFromText));
    EXPECT_TRUE(valid("7", kDecimalsFromText));
    EXPECT_FALSE(valid("3-", kDecimalsFromText));
    EXPECT_FALSE(valid("", kDecimalsFromText));
    EXPECT_TRUE(valid(".000000000000000001", kDecimalsFromText));
}

TEST(NumberCheck, OnlyTheCountrySeparatorSeparates) {
    EXPECT_FALSE(valid(" 1.50", 2, ','));
    EXPECT_TRUE(valid(" 1,50", 2, ','));
    EXPECT_FALSE(valid(" 1,50", 2, '.'));
}

}  // namespace
}  // namespace korvante::values
