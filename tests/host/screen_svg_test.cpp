// The screen as an SVG picture: background runs, text runs stretched to their cells,
// escaping, hidden cells and the cursor.

#include <gtest/gtest.h>

#include <string>

#include "host/screen_svg.h"

namespace korvante::host {
namespace {

// Writes one cell per byte, running right from the given column. It neither wraps nor checks the
// row's end, so the text has to fit in what is left of the row.
void put(ScreenSnapshot& shot, int row, int column, const std::string& text, uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i)
        shot.at(row, column + int(i)) = {uint8_t(text[i]), attribute};
}

// The search resumes one character after each hit, so overlapping hits count too.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(ScreenSvg, DrawsRunsOfCellsWithTheirColours) {
    ScreenSnapshot shot;
    shot.cursor = {0, 0, 0x20, 7};  // hidden
    put(shot, 0, 0, "Hello", 0x1F);          // white on blue
    put(shot, 2, 3, "A B", 0x07);            // a blank inside one run of grey
    put(shot, 3, 0, "x<&y", 0x0E);           // escaped
    put(shot, 3, 4, "z", 0x0A);              // another colour: a run of its own
    // The background rectangle for these cells is still expected at y 72 with width 54 (six cells
    // of 9); only the text is left out, which the zero count for "secret" checks.
    put(shot, 4, 0, "secret", 0x11);         // blue on blue: shows nothing
    shot.at(5, 0) = {0xC9, 0x07};            // ╔, code page 437

    const std::string svg = screen_svg(shot);
    // A cell is 9 wide and 18 high, so 80 by 25 cells make 720 by 450. Text stands on a baseline
    // 14 below the top of its row: "A B" at row 2, column 3 gives x 27 and y 2 * 18 + 14 = 50. The
    // five text elements are Hello, A B, the escaped run, z and the box corner.
    const struct {
        const char* part;
        std::size_t times;
    } expected[] = {
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"450\"", 1},
        {"<rect x=\"0\" y=\"0\" width=\"720\" height=\"450\" fill=\"#000000\"/>", 1},
        {"<rect x=\"0\" y=\"0\" width=\"45\" height=\"18\" fill=\"#0000AA\"/>", 1},
        {"<text x=\"0\" y=\"14\" fill=\"#FFFFFF\" textLength=\"45\" "
         "lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\">Hello</text>",
         1},
        {"<text x=\"27\" y=\"50\" fill=\"#AAAAAA\" textLength=\"27\"", 1},
        {">A B</text>", 1},
        {">x&lt;&amp;y</text>", 1},
        {"<text x=\"36\" y=\"68\" fill=\"#55FF55\" textLength=\"9\"", 1},
        {"<rect x=\"0\" y=\"72\" width=\"54\" height=\"18\" fill=\"#0000AA\"/>", 1},
        {"secret", 0},
        {">\u2554</text>", 1},
        {"<text", 5},
        {"</text>", 5},
    };
    for (const auto& e : expected)
        EXPECT_EQ(count(svg, e.part), e.times) << e.part << "\n" << svg;
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
}

TEST(ScreenSvg, DrawsTheCursorAsAnUnderlineOrABlock) {
    ScreenSnapshot shot;
    put(shot, 1, 2, "Q", 0x0E);
    shot.cursor = {1, 2, 6, 7};
    const std::string underline =
        "<rect x=\"18\" y=\"33\" width=\"9\" height=\"2\" fill=\"#FFFF55\"/>";
    EXPECT_NE(screen_svg(shot).find(underline), std::string::npos);
    shot.cursor = {1, 2, 0, 7};
    const std::string block =
        "<rect x=\"18\" y=\"18\" width=\"9\" height=\"18\" fill=\"#FFFF55\"/>";
    EXPECT_NE(screen_svg(shot).find(block), std::string::npos);
    // A start value of 0x20 hides the cursor. The cell's black background needs no rectangle of
    // its own, so one remains.
    shot.cursor = {1, 2, 0x20, 7};
    EXPECT_EQ(count(screen_svg(shot), "<rect"), 1u) << "the background only";
}

}  // namespace
}  // namespace korvante::host
