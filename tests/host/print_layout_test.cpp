// Laying a print job out on pages: page ends, columns, widths and overprint.

#include "host/print_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/recording_printer.h"

namespace korvante::host {
namespace {

using namespace std::string_literals;
using testing::byte_span;
using Pages = std::vector<std::vector<std::string>>;

// Each page as its lines, a glyph at its column (rounded), a later one over an earlier.
Pages pages_of(const PrintLayout& layout) {
    Pages pages;
    for (const PrintedPage& page : layout.pages) {
        std::vector<std::string> lines;
        for (const PrintedGlyph& glyph : page.glyphs) {
            const auto row = static_cast<std::size_t>(glyph.line);
            if (lines.size() <= row) lines.resize(row + 1);
            std::string& line = lines[row];
            const auto at = std::size_t(std::lround(glyph.column));
            if (line.size() <= at) line.resize(at + 1, ' ');
            line[at] = char(glyph.byte);
        }
        pages.push_back(lines);
    }
    return pages;
}

TEST(PrintLayout, PagesLinesAndColumns) {
    // The widest value is the right edge of the widest line in columns, not a count of glyphs:
    // with tabs, C stands at column 16 and ends at 17.
    const struct {
        const char* what;
        std::string job;
        int page_lines;
        Pages pages;
        double widest;
    } cases[] = {
        {"a page per form feed", "A\r\n\x0C" "B\r\n\x0C" "C\r\n\x0C", 66, {{"A"}, {"B"}, {"C"}}, 1},
        {"a page per page length", "1\r\n2\r\n3\r\n", 2, {{"1", "2"}, {"3"}}, 1},
        {"a form feed at the top of a page adds none", "1\r\n2\r\n\x0C" "3", 2,
         {{"1", "2"}, {"3"}}, 1},
        {"blank pages are left out", "\x0C\x0C   \r\n\r\n\x0C" "A", 66, {{"A"}}, 1},
        {"line feed alone starts the line at the margin", "AB\nC", 66, {{"AB", "C"}}, 2},
        {"carriage return and backspace overprint", "AB\rC\r\nD\bE", 66, {{"CB", "E"}}, 2},
        {"tabs every eight columns", "A\tB\tC", 66, {{"A       B       C"}}, 17},
        {"trailing blanks do not widen", "AB      \r\n", 66, {{"AB      "}}, 2},
        {"commands take no room", "\x1B" "EA\x1B" "F\x1BK\x02\x00xyB"s, 66, {{"AB"}}, 2},
        {"double width takes two columns", "\x0E" "AB\r\nC", 66, {{"A B", "C"}}, 4},
        {"condensed takes less", "\x0F" "c\x12" "n", 66, {{"cn"}}, kCondensedWidth + 1},
    };
    for (const auto& c : cases) {
        const PrintLayout layout = lay_out_print_job(byte_span(c.job), c.page_lines);
        EXPECT_NEAR(layout.widest, c.widest, 1e-9) << c.what;
        EXPECT_EQ(pages_of(layout), c.pages) << c.what;
    }
}

TEST(PrintLayout, GlyphsCarryTheirStyle) {
    // The literal is cut after some hex escapes because "\x1BEb" would be read as one long escape.
    // The s suffix keeps the NUL operand, at which a plain C string would end.
    const std::string job = "n\x1B" "Eb\x1B" "F\x1B-\x01u\x1B-\x00\x0F" "c\x12\x1BW1w"s;
    const PrintLayout layout = lay_out_print_job(byte_span(job), 66);
    ASSERT_EQ(layout.pages.size(), 1u);
    const auto& glyphs = layout.pages[0].glyphs;
    // The loop below runs to glyphs.size() and indexes expected with it, so a sixth glyph must
    // stop the test here.
    ASSERT_EQ(glyphs.size(), 5u);
    // Each column is the sum of the widths before it: n, b and u take one each, so c starts at 3
    // and w at 3 + kCondensedWidth.
    const struct {
        uint8_t byte;
        double column, width;
        bool bold, underline;
    } expected[] = {
        {'n', 0, 1, false, false},
        {'b', 1, 1, true, false},
        {'u', 2, 1, false, true},
        {'c', 3, kCondensedWidth, false, false},
        {'w', 3 + kCondensedWidth, 2, false, false},
    };
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        SCOPED_TRACE(char(expected[i].byte));
        EXPECT_EQ(glyphs[i].byte, expected[i].byte);
        EXPECT_NEAR(glyphs[i].column, expected[i].column, 1e-9);
        EXPECT_NEAR(glyphs[i].width, expected[i].width, 1e-9);
        EXPECT_EQ(glyphs[i].bold, expected[i].bold);
        EXPECT_EQ(glyphs[i].underline, expected[i].underline);
    }
}

}  // namespace
}  // namespace korvante::host
