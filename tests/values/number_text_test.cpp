/*
 * Checks the way from text to digit values and back: scan_number_text converts bytes in place,
 * parse_number_text fills in a NumericOperand, and format_number_text lays the digits out as text
 * and reports the status. One buffer serves throughout, holding text, then digit values from its
 * first byte on, then canonical text. The last test maps the status to processor flags.
 */
#include "values/number_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "machine/cpu.h"

namespace korvante::values {
namespace {

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Digit values as characters 0-9, anything else as itself: "12 x" for 1, 2, blank, x.
std::string shown(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) s.push_back(b <= 9 ? char('0' + b) : char(b));
    return s;
}

// Blanks and a minus before the number become 0, and dropping the separator moves the later digits
// one byte to the left. So "  -1.25" becomes 0, 0, 0, 1, 2, 5 with the old last 5 left behind: six
// positions in seven bytes. What follows a blank after a digit is not judged, not even an x.
TEST(NumberText, ScanConvertsInPlaceAndStopsAtABlank) {
    struct Case {
        const char* text;
        bool ok;
        const char* after;  // the bytes after the scan, digit values shown as characters
        std::size_t positions;
        bool negative;
        // Counts the separator and the digits after it: 3 for .25, 1 for a separator at the end, 0
        // without one.
        std::size_t separator_count;
    };
    const Case cases[] = {
        {"  -1.25", true, "0001255", 6, true, 3},
        {"12 x", true, "12 x", 2, false, 0},
        {"   ", true, "000", 0, false, 0},
        {" -", true, "00", 2, true, 0},
        {"7.", true, "7.", 1, false, 1},
        {".5", true, "55", 1, false, 2},
        {".", false, ".", 0, false, 0},
        {"1.2.3", false, "", 0, false, 0},
        {"1-2", false, "", 0, false, 0},
        {"1,5", false, "", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> text = bytes_of(c.text);
        const NumberScan scan = scan_number_text(text, '.');
        EXPECT_EQ(scan.ok, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(shown(text), c.after);
        EXPECT_EQ(scan.positions, c.positions);
        EXPECT_EQ(scan.negative, c.negative);
        EXPECT_EQ(scan.separator_count, c.separator_count);
        // Blank text has no positions; last_digit is then the buffer's last index, since every
        // byte has become a zero digit.
        EXPECT_EQ(scan.last_digit, c.positions == 0 ? text.size() - 1 : c.positions - 1);
    }
}

// The separator takes one byte, so four blanks with two decimals give three digits and the text
// 0.00. The sign of -0 survives parsing; formatting drops it and reports Zero.
TEST(NumberText, ParseAndFormatGiveTheCanonicalText) {
    struct Case {
        const char* text;
        uint8_t decimals;
        uint8_t digit_count;
        uint8_t decimals_found;
        bool negative;
        const char* canonical;
        DecimalStatus status;
    };
    const Case cases[] = {
        {"007", 0, 3, 0, false, "  7", DecimalStatus::Positive},
        {" -0", 0, 3, 0, true, "  0", DecimalStatus::Zero},
        {"  -", 0, 3, 0, true, "  0", DecimalStatus::Zero},
        {"    ", 0, 4, 0, false, "   0", DecimalStatus::Zero},
        {"    ", 2, 3, 2, false, "0.00", DecimalStatus::Zero},
        {"-01.50", 2, 5, 2, true, " -1.50", DecimalStatus::Negative},
        {"-.55", 2, 3, 2, true, "-.55", DecimalStatus::Negative},
        {"12.", 0, 2, 0, false, "12.", DecimalStatus::Positive},
        {"12.345", kDecimalsFromText, 5, 3, false, "12.345", DecimalStatus::Positive},
        {"   ", kDecimalsFromText, 3, 0, false, "  0", DecimalStatus::Zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> text = bytes_of(c.text);
        NumericOperand number;
        // Goes in as the declared number or kDecimalsFromText and comes out as the number found, 3
        // for 12.345.
        number.decimals = c.decimals;
        // The digits are stored over the text itself, where format_number_text expects them.
        ASSERT_TRUE(parse_number_text(text, text.data(), '.', number));
        EXPECT_EQ(number.digit_count, c.digit_count);
        EXPECT_EQ(number.digits_end + 1, c.digit_count);
        EXPECT_EQ(number.decimals, c.decimals_found);
        EXPECT_EQ(number.sign, c.negative ? kNegativeSign : kPositiveSign);
        EXPECT_EQ(format_number_text(text, number, '.'), c.status);
        EXPECT_EQ(std::string(text.begin(), text.end()), c.canonical);
    }
}

// The minus stands directly before the number and takes over the leading digit's place if no other
// is free, so 1, 2, 3 in three bytes becomes -23. In .55 the separator already holds the first
// byte, so the minus is left out while the status stays Negative.
TEST(NumberText, FormatsDigitValuesIntoTheLayout) {
    struct Case {
        std::vector<uint8_t> digits;  // the working form, in the text's first bytes
        std::size_t length;
        uint8_t decimals;
        bool negative;
        char separator;
        const char* text;
        DecimalStatus status;
    };
    const Case cases[] = {
        {{0, 0, 5, 0, 0}, 6, 2, true, '.', " -5.00", DecimalStatus::Negative},
        {{1, 2, 3}, 3, 0, true, '.', "-23", DecimalStatus::Negative},
        {{0, 5, 5}, 4, 2, true, '.', "-.55", DecimalStatus::Negative},
        {{5, 5}, 3, 2, true, '.', ".55", DecimalStatus::Negative},
        {{0, 0, 0}, 3, 0, true, '.', "  0", DecimalStatus::Zero},
        {{0, 1, 5, 0}, 5, 2, false, ',', " 1,50", DecimalStatus::Positive},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 20, 0, false, '.',
         "                   0", DecimalStatus::Zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Bytes beyond the digits start as x, so one that formatting failed to overwrite would
        // show in the comparison.
        std::vector<uint8_t> text(c.length, 'x');
        std::copy(c.digits.begin(), c.digits.end(), text.begin());
        NumericOperand number;
        number.digit_count = uint8_t(c.digits.size());
        number.digits_end = c.digits.size() - 1;
        number.decimals = c.decimals;
        number.sign = c.negative ? kNegativeSign : kPositiveSign;
        EXPECT_EQ(format_number_text(text, number, uint8_t(c.separator)), c.status);
        EXPECT_EQ(std::string(text.begin(), text.end()), c.text);
    }
}

// Positive has no flag of its own: it shows as ZF, CF and SF all clear.
TEST(NumberText, StatusFlags) {
    namespace f = machine::flags;
    EXPECT_EQ(decimal_status_flags(DecimalStatus::Zero), f::ZF);
    EXPECT_EQ(decimal_status_flags(DecimalStatus::Negative), f::CF | f::SF);
    EXPECT_EQ(decimal_status_flags(DecimalStatus::Positive), 0);
}

}  // namespace
}  // namespace korvante::values
