#include <gtest/gtest.h>

#include "host/cell_style.h"
#include "host/cp437.h"
#include "host/screen_html.h"
#include "host/screen_lines.h"

namespace korvante::host {
namespace {

// Cells not set here keep the snapshot's defaults, which the tests below expect to be blanks with
// attribute 07. The cursor is given as row, column, start line and end line.
ScreenSnapshot sample_screen() {
    ScreenSnapshot shot;
    const char* hello = "Hello";
    for (int i = 0; hello[i]; ++i)
        shot.at(0, i) = {uint8_t(hello[i]), 0x1F};
    shot.at(1, 0) = {0xC9, 0x07};   // ╔
    shot.at(1, 1) = {0x00, 0x70};   // NUL
    shot.at(24, 79) = {0xDB, 0xCE};  // █, blinking yellow on red
    shot.cursor = {1, 2, 6, 7};
    return shot;
}

TEST(Cp437, MapsGlyphsBothWays) {
    const std::pair<uint8_t, char32_t> glyphs[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x41, U'A'},
        {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9C, U'\u00A3'}, {0xB3, U'\u2502'},
        {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'},
    };
    for (const auto& [byte, glyph] : glyphs) {
        EXPECT_EQ(cp437_to_unicode(byte), glyph) << int(byte);
        // Codes below 0x20 are checked in one direction only: 0x00 and 0x20 both give a blank, and
        // the way back can return just one of them, 0x20.
        if (byte >= 0x20) {
            EXPECT_EQ(cp437_from_unicode(glyph), byte) << int(byte);
        }
    }
    // The table is one to one above the control codes, so a glyph always finds its byte.
    for (unsigned byte = 0x20; byte < 0x100; ++byte)
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(uint8_t(byte))), byte);
    // The euro sign is not in code page 437, so there is no byte to return.
    EXPECT_EQ(cp437_from_unicode(U'\u20AC'), std::nullopt);
}

TEST(ScreenText, IsTwentyFiveLinesOfEightyCharacters) {
    const std::string text = screen_text(sample_screen());
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Afterwards start is one past the last newline, which equals the size of the text only if
    // nothing follows that newline.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    ASSERT_EQ(start, text.size()) << "the last line ends in a newline";
    ASSERT_EQ(lines.size(), 25u);
    // Five letters and 75 blanks make 80 columns. Lines are compared as whole strings rather than
    // by size, since the text is UTF-8 and a box glyph takes three bytes.
    EXPECT_EQ(lines[0], "Hello" + std::string(75, ' '));
    EXPECT_EQ(lines[1], "\u2554 " + std::string(78, ' ')) << "NUL shows as a blank";
    EXPECT_EQ(lines[24], std::string(79, ' ') + "\u2588");
}

TEST(ScreenText, AttributesAreUpperCaseHexPerCell) {
    const std::string attrs = screen_attributes(sample_screen());
    // A row is 80 cells of two hex digits and a newline, 161 characters.
    ASSERT_EQ(attrs.size(), 25u * 161u);
    std::string row0;
    for (int i = 0; i < 5; ++i) row0 += "1F";
    for (int i = 5; i < 80; ++i) row0 += "07";
    EXPECT_EQ(attrs.substr(0, 161), row0 + "\n");
    // Row 1 starts at 161, and its first two cells are 07 and 70.
    EXPECT_EQ(attrs.substr(161, 4), "0770");
    // Cell 79 starts at 79 * 2 = 158 within the last row, so these three characters are the end of
    // the dump.
    EXPECT_EQ(attrs.substr(24 * 161 + 158, 3), "CE\n");
}

TEST(ScreenText, RowTextHidesInvisibleCellsAndTrims) {
    ScreenSnapshot shot;
    shot.at(3, 0) = {'A', 0x07};
    shot.at(3, 1) = {'B', 0x00};  // black on black
    shot.at(3, 2) = {'C', 0x44};  // red on red
    shot.at(3, 3) = {'D', 0x07};
    shot.at(3, 4) = {'E', 0x00};
    // B and C have equal foreground and background and turn into blanks, which keeps D in its
    // column. E is hidden as well, and being last it is trimmed away.
    EXPECT_EQ(screen_row_text(shot, 3), "A  D");
    EXPECT_EQ(screen_row_text(shot, 4), "");
}

// A style lists foreground, background, blink and underline. In colour, CE splits into foreground
// E = 14, background 4 from bits 4 to 6, and blink from bit 7. In monochrome the same byte layout
// does not give colours: 01 means underlined 7 on 0, not colour 1.
TEST(CellStyle, ReadsColourAndMonochromeAttributes) {
    struct Case {
        uint8_t attribute;
        bool monochrome;
        CellStyle style;
    };
    const Case cases[] = {
        {0x1F, false, {15, 1, false, false}},
        {0xCE, false, {14, 4, true, false}},  // bit 7 blinks, background stays dark
        {0x07, true, {7, 0, false, false}},
        {0x0F, true, {15, 0, false, false}},  // intense
        {0x01, true, {7, 0, false, true}},    // underline
        {0x09, true, {15, 0, false, true}},
        {0x70, true, {0, 7, false, false}},   // reverse
        {0xF0, true, {0, 7, true, false}},
        {0x00, true, {0, 0, false, false}},   // invisible
        {0x08, true, {0, 0, false, false}},
    };
    for (const Case& c : cases) {
        const CellStyle got = cell_style(c.attribute, c.monochrome);
        EXPECT_EQ(got.foreground, c.style.foreground) << int(c.attribute);
        EXPECT_EQ(got.background, c.style.background) << int(c.attribute);
        EXPECT_EQ(got.blink, c.style.blink) << int(c.attribute);
        EXPECT_EQ(got.underline, c.style.underline) << int(c.attribute);
    }
}

TEST(ScreenHtml, ShowsColoursBlinkAndCursor) {
    ScreenSnapshot shot = sample_screen();
    // The first letter becomes one that HTML must escape. Its attribute stays 1F, so it still
    // shares a span with the four letters after it.
    shot.at(0, 0).character = '<';
    const std::string html = screen_html(shot);
    EXPECT_NE(html.find(".f14{color:#FFFF55}"), std::string::npos);
    EXPECT_NE(html.find(".b4{background-color:#AA0000}"), std::string::npos);
    // One span for the run of like cells, escaped text.
    EXPECT_NE(html.find("<span class=\"f15 b1\">&lt;ello</span>"), std::string::npos);
    // Attribute CE again: f14 and b4 carry the colours and k marks the blinking.
    EXPECT_NE(html.find("<span class=\"f14 b4 k\">\u2588</span>"), std::string::npos);
    // The underline cursor at row 1, column 2.
    EXPECT_NE(html.find("<span class=\"f7 b0 u cursor\"> </span>"), std::string::npos);

    // Only the cursor's start line changes, so the missing class can come from nothing else. The
    // quote in the search text ties it to the end of a class attribute.
    shot.cursor.start_line = 0x20;  // hidden
    EXPECT_EQ(screen_html(shot).find("cursor\""), std::string::npos);
}

TEST(CursorShapes, FollowStartLineAndVisibility) {
    ScreenSnapshot shot;
    // Sets the whole cursor and the monochrome flag on each call, so no case depends on the one
    // before it.
    const auto shape = [&](uint8_t start, uint8_t end, bool mono = false) {
        shot.cursor = {0, 0, start, end};
        shot.monochrome = mono;
        return cursor_shape(shot);
    };
    EXPECT_EQ(shape(6, 7), CursorShape::Underline);
    EXPECT_EQ(shape(0, 7), CursorShape::Block);
    EXPECT_EQ(shape(0x0B, 0x0C, true), CursorShape::Underline);
    EXPECT_EQ(shape(0, 0x0D, true), CursorShape::Block);
    EXPECT_EQ(shape(0x20, 7), CursorShape::Hidden);
    // A start line below the end line leaves nothing to draw.
    EXPECT_EQ(shape(7, 6), CursorShape::Hidden);
    shot.cursor = {25, 0, 6, 7};
    EXPECT_EQ(cursor_shape(shot), CursorShape::Hidden);
}

}  // namespace
}  // namespace korvante::host
