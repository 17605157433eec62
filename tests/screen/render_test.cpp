#include <functional>

#include "screen/refresh_shadow.h"
#include "screen/screen_test_fixture.h"

namespace korvante::screen {
namespace {

TEST_F(ScreenTest, FullRefreshRendersMarksAndReverseVideo) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> chars;
        std::vector<uint8_t> attrs;
    };
    const Case cases[] = {
        {"bright span", {0x41, 0x09, 0x42, 0x43, 0x0A, 0x44},
         {'A', ' ', 'B', 'C', ' ', 'D'}, {0x07, 0x07, 0x0F, 0x0F, 0x07, 0x07}},
        {"reverse inside a bright span", {0x41, 0x09, 0xC2, 0x43, 0x0A, 0x44},
         {'A', ' ', 'B', 'C', ' ', 'D'}, {0x07, 0x07, 0x78, 0x0F, 0x07, 0x07}},
        {"alternate colours", {0x41, 0x01, 0x42, 0xC3, 0x02, 0x44},
         {'A', ' ', 'B', 'C', ' ', 'D'}, {0x07, 0x07, 0x71, 0x17, 0x07, 0x07}},
        {"alternate inside bright keeps the intensity", {0x09, 0x01, 0x41, 0x02, 0x0A},
         {' ', ' ', 'A', ' ', ' '}, {0x07, 0x0F, 0x79, 0x0F, 0x07}},
        {"blink overlapping bright", {0x09, 0x05, 0x41, 0x0A, 0x42, 0x06},
         {' ', ' ', 'A', ' ', 'B', ' '}, {0x07, 0x0F, 0x8F, 0x87, 0x87, 0x07}},
        {"other control codes are characters", {0x00, 0x03, 0x04, 0x07, 0x08, 0x8B},
         {0x00, 0x03, 0x04, 0x07, 0x08, 0x0B}, {0x07, 0x07, 0x07, 0x07, 0x07, 0x70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mem().fill(kernel::seg::kData, kBase, 80, 0x20);
        mem().write_block(kernel::seg::kData, kBase, c.bytes);
        define(1);
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(video(uint16_t(i)).character, c.chars[i]) << "cell " << i;
            EXPECT_EQ(video(uint16_t(i)).attribute, c.attrs[i]) << "cell " << i;
        }
        EXPECT_FALSE(state().span_alt || state().span_bright || state().span_blink);
    }
}

TEST_F(ScreenTest, SpanFlagsCarryFromOnePassToTheNext) {
    define(1);
    put_bytes(kBase, {0x41, 0x09, 0x42, 0x43, 0x0A, 0x44});
    render_range(rt(), 3, 3);  // C, close, D: ends inside the span
    EXPECT_TRUE(state().span_bright);
    render_range(rt(), 0, 3);  // A, open, B: B is still bright
    EXPECT_EQ(video_attrs(0, 6), (std::vector<uint8_t>{0x07, 0x07, 0x0F, 0x0F, 0x07, 0x07}));
    EXPECT_FALSE(state().span_bright);
}

TEST_F(ScreenTest, RangeAfterAnOpeningMarkUpdateIsInsideTheSpan) {
    define(1);
    put_bytes(kBase, {0x09});
    // Updated alone, an opening mark turns the span on for what is drawn next, the opposite of its
    // effect inside a range.
    update_cell(rt(), kBase);
    put_bytes(kBase + 1, {0x42, 0x43});
    render_range(rt(), 1, 2);
    EXPECT_EQ(video(1), (Cell{'B', 0x0F}));
    EXPECT_EQ(video(2), (Cell{'C', 0x0F}));
}

// Each kind of span keeps its flag from one pass or update to the next: a pass that ends
// inside a span (its closing mark) leaves the cells before it to the next pass inside, an
// update of an opening mark puts a later pass inside, and one of a closing mark outside.
TEST_F(ScreenTest, EveryKindOfSpanCarriesItsFlagFromOneUpdateToTheNext) {
    struct Case {
        const char* kind;
        uint8_t open, close;
        uint8_t inside;  // the attribute of a plain character inside the span
        bool ScreenState::*flag;
    };
    const Case cases[] = {
        {"alternate", 0x01, 0x02, 0x71, &ScreenState::span_alt},
        {"blink", 0x05, 0x06, 0x87, &ScreenState::span_blink},
        {"bright", 0x09, 0x0A, 0x0F, &ScreenState::span_bright},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        define(1);
        put_bytes(kBase, {0x41, c.open, 0x42, 0x43, c.close, 0x44});
        render_range(rt(), 3, 3);  // C, close, D
        EXPECT_TRUE(state().*c.flag);
        render_range(rt(), 0, 3);  // A, open, B
        EXPECT_EQ(video_attrs(0, 6), (std::vector<uint8_t>{0x07, 0x07, c.inside, c.inside, 0x07, 0x07}));
        EXPECT_FALSE(state().*c.flag);

        define(1);
        put_bytes(kBase, {c.open});
        update_cell(rt(), kBase);
        EXPECT_TRUE(state().*c.flag);
        put_bytes(kBase + 1, {0x42, 0x43});
        render_range(rt(), 1, 2);
        EXPECT_EQ(video_attrs(1, 2), (std::vector<uint8_t>{c.inside, c.inside}));
        put_bytes(kBase + 3, {c.close});
        update_cell(rt(), kBase + 3);
        EXPECT_FALSE(state().*c.flag);
        put_bytes(kBase + 4, {0x44});
        render_range(rt(), 4, 1);
        EXPECT_EQ(video(4), (Cell{'D', 0x07}));
    }
}

TEST_F(ScreenTest, FullRefreshCoversDeclaredRowsOrTheWholeDisplay) {
    mem().fill(kernel::seg::kData, kBase, 80 * 24, 'a');
    mem().fill(kernel::seg::kData, kBase + 80 * 24, 80, 'b');  // follows ScreenText
    // Fills video memory with 'Z' in 1Eh, so cells that a refresh does not reach can be told
    // apart.
    fill_video();

    uint64_t before = transferred();
    define(10);
    EXPECT_EQ(transferred() - before, 800u);
    EXPECT_EQ(video(799), (Cell{'a', 0x07}));
    EXPECT_EQ(video(800), (Cell{'Z', 0x1E}));
    EXPECT_EQ(video(1999), (Cell{'Z', 0x1E}));

    before = transferred();
    // 24 rows refresh the whole display, 2000 cells rather than 1920, so row 24 shows the 'b'
    // bytes that lie behind the declared text.
    define(24);
    EXPECT_EQ(transferred() - before, 2000u);
    EXPECT_EQ(video(1919), (Cell{'a', 0x07}));
    EXPECT_EQ(video(1920), (Cell{'b', 0x07}));
    EXPECT_EQ(video(2000), (Cell{'Z', 0x1E}));  // past video memory's 4000 bytes
}

TEST_F(ScreenTest, OnlyDisplayCellsReachVideoMemory) {
    define(25);
    fill_video();
    mem().fill(kernel::seg::kData, kBase, 80 * 30, 'q');

    uint64_t before = transferred();
    // Of the cells 1990 to 2089 only the first ten are on the display.
    render_range(rt(), 1990, 100);
    EXPECT_EQ(transferred() - before, 10u);
    EXPECT_EQ(video(1999), (Cell{'q', 0x07}));
    for (uint16_t cell = 2000; cell < 2200; ++cell) ASSERT_EQ(video(cell), (Cell{'Z', 0x1E}));

    // A range that starts above view_top reaches the display where it comes down on it.
    before = transferred();
    state().view_top = kBase + 80;
    // FFF0h is -16 in 16 bits: the first 16 cells lie above the view, and the other 16 are display
    // cells 0 to 15.
    render_range(rt(), 0xFFF0, 32);
    EXPECT_EQ(transferred() - before, 16u);
    EXPECT_EQ(video(15), (Cell{'q', 0x07}));
    EXPECT_EQ(video(16), (Cell{'Z', 0x1E}));

    // The count runs far past the display, but nothing behind cell 1999 may change.
    clear_cells(rt(), 1999, 0xFFFF);
    EXPECT_EQ(video(1999), (Cell{' ', 0x07}));
    EXPECT_EQ(video(2000), (Cell{'Z', 0x1E}));
}

TEST_F(ScreenTest, UnchangedSingleCellLeavesVideoMemoryAlone) {
    define(1);
    put_bytes(kBase + 7, {'k'});
    update_cell(rt(), kBase + 7);
    EXPECT_EQ(video(7), (Cell{'k', 0x07}));
    const uint64_t before = transferred();
    // The cell already shows this character and attribute, so the second call transfers nothing.
    update_cell(rt(), kBase + 7);
    EXPECT_EQ(transferred(), before);
}

TEST_F(ScreenTest, DefineChoosesTheAdapterPair) {
    define(1);
    EXPECT_EQ(state().alt_reverse_attr, 0x17);
    EXPECT_EQ(state().video_status_port, 0x03DA);
    // The segment is read when the screen is defined, so the change needs another define to take
    // effect.
    rt().set_data16(kernel::cell::kVideoSegment, 0xB000);
    define(1);
    EXPECT_EQ(state().alt_reverse_attr, 0x71);
    EXPECT_EQ(state().video_status_port, 0x03BA);
    put_bytes(kBase, {0x01, 0xC1, 0x02});
    screen(0xCE, {});
    EXPECT_EQ(video(1), (Cell{'A', 0x71}));  // monochrome: no reverse of the pair
}

TEST_F(ScreenTest, CursorPrimitivesProgramTheBios) {
    hide_cursor(rt());
    EXPECT_FALSE(rt().dos.bios().cursor().visible());
    EXPECT_EQ(rt().dos.bios().cursor().start_line, 0x14);
    show_cursor(rt());
    EXPECT_TRUE(rt().dos.bios().cursor().visible());
    EXPECT_EQ(rt().dos.bios().cursor().start_line, 0x04);
    EXPECT_EQ(rt().dos.bios().cursor().end_line, 0x07);
    state().cursor_col = 12;
    // Row 25 is one below the last display row and must reach the BIOS unchanged, because INPUT
    // parks the cursor there.
    state().cursor_row = 25;
    set_cursor(rt());
    EXPECT_EQ(rt().dos.bios().cursor().column, 12);
    EXPECT_EQ(rt().dos.bios().cursor().row, 25);
}


// A refresh that renders only what changed gives what a whole pass gives: after every
// change, a second refresh with the remembered pass thrown away must find nothing to do.
TEST_F(ScreenTest, ARefreshOfTheChangesMatchesAWholePass) {
    define(25);
    for (uint16_t cell = 0; cell < 2000; ++cell) {
        uint8_t b = uint8_t('a' + cell % 26);
        if (cell % 80 == 4) b = mark::kBrightOpen;
        if (cell % 80 == 30) b = mark::kBrightClose;
        if (cell == 500) b = mark::kAltClose;  // an alternate span over rows 0-6
        if (cell % 11 == 0) b |= kReverseBit;
        rt().set_data8(uint16_t(kBase + cell), b);
    }
    full_refresh(rt());
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a character inside spans", [&] { rt().set_data8(kBase + 10, 'Q'); }},
        {"a character turned reverse", [&] { rt().set_data8(kBase + 333, 'R' | kReverseBit); }},
        {"a bright span closed earlier", [&] { rt().set_data8(kBase + 25, mark::kBrightClose); }},
        {"the alternate span removed", [&] { rt().set_data8(kBase + 500, 'x'); }},
        {"a cell of video memory written over", [&] { mem().write8(testing::kVideo, 84, '!'); }},
        {"a buffer cell written by an update", [&] {
             rt().set_data8(kBase + 900, 'U');
             update_cell(rt(), kBase + 900);
             rt().set_data8(kBase + 900, 'V');
         }},
        {"nothing", [] {}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        const ScreenState before = state();
        full_refresh(rt());
        std::vector<Cell> incremental;
        for (uint16_t cell = 0; cell < 2000; ++cell) incremental.push_back(video(cell));
        const ScreenState after = state();

        state().span_alt = before.span_alt;
        state().span_bright = before.span_bright;
        state().span_blink = before.span_blink;
        refresh_shadow(rt()).valid = false;
        fill_video();
        full_refresh(rt());
        for (uint16_t cell = 0; cell < 2000; ++cell) ASSERT_EQ(video(cell), incremental[cell]) << cell;
        EXPECT_EQ(after.span_alt, state().span_alt);
        EXPECT_EQ(after.span_bright, state().span_bright);
    }
}

}  // namespace
}  // namespace korvante::screen
