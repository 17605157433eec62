#include "screen/screen_test_fixture.h"

namespace korvante::screen {
namespace {

class DisplayTest : public ScreenTest {
protected:
    DisplayTest() { define(25); }
    kernel::ServiceResult display(std::initializer_list<uint8_t> items) {
        return screen(0xC1, items);
    }
    std::optional<uint8_t> display_error(std::initializer_list<uint8_t> items) {
        return error_of(screen_statement, 0xC1, items);
    }
    uint16_t pos() { return state().screen_pos; }
};

TEST_F(DisplayTest, LiteralAtAPositionTransfersOnlyItsOwnCells) {
    const uint64_t before = transferred();
    // Column 3, row 2 is cell 2 * 80 + 3 = 163. The 99h behind the end item must stay unread, so 8
    // of the 9 bytes are consumed.
    kernel::ServiceResult r = display({0x2A, 3, 2, 0x22, 'H', 'i', 0x22, 0x3A, 0x99});
    EXPECT_EQ(r.form, kernel::ReturnForm::Status);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(operands_consumed(), 8);
    EXPECT_EQ(text_at(kBase + 163, 2), "Hi");
    EXPECT_EQ(pos(), kBase + 165);
    EXPECT_EQ(video(163), (Cell{'H', 0x07}));
    EXPECT_EQ(video(164), (Cell{'i', 0x07}));
    EXPECT_EQ(transferred() - before, 2u);
}

TEST_F(DisplayTest, PositionBytesWithBit7NameRegisters) {
    set_register(5, 0x0A0C);
    set_register(6, 0x0104);
    // The low four bits of 85h and 96h pick registers 5 and 6, and only the register's low byte
    // counts: 0A0Ch gives column 12, 0104h gives row 4.
    display({0x2A, 0x85, 0x03, 0x22, 'x', 0x22, 0x2A, 0x01, 0x96, 0x3A});
    EXPECT_EQ(rt().data8(kBase + 3 * 80 + 12), 'x');
    EXPECT_EQ(pos(), kBase + 4 * 80 + 1);
}

TEST_F(DisplayTest, HighlightWaitsForTheNextLiteralOnly) {
    descriptor(0x1A00, 0x00, 0x2400, 2);
    put_text(0x2400, "vw");
    // Position, clear and variable items leave the highlight pending. It is spent on "ab", stored
    // with bit 7 set (E1h, E2h), and "cd" is plain again.
    display({0x2B, 0x2A, 0, 1, 0x24, 0x40, 0x00, 0x1A, 0x22, 'a', 'b', 0x22,
             0x22, 'c', 'd', 0x22, 0x3A});
    EXPECT_EQ(text_at(kBase + 80, 6), "vw\xE1\xE2" "cd");
    EXPECT_EQ(video_attrs(80, 6), (std::vector<uint8_t>{0x07, 0x07, 0x70, 0x70, 0x07, 0x07}));
}

TEST_F(DisplayTest, EmptyLiteralOnlyUsesUpTheHighlight) {
    const uint64_t before = transferred();
    // Nothing is written and the position stays, yet the highlight is gone, so the 'a' of the next
    // statement comes out normal.
    display({0x2B, 0x22, 0x22, 0x3A});
    EXPECT_EQ(pos(), kBase);
    EXPECT_EQ(state().literal_highlight, 0);
    EXPECT_EQ(transferred(), before);
    display({0x22, 'a', 0x22, 0x3A});
    EXPECT_EQ(video(0), (Cell{'a', 0x07}));
}

TEST_F(DisplayTest, OneCharacterLiteralsFollowMarksInReadingOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> chars;
        std::vector<uint8_t> attrs;
    };
    const Case cases[] = {
        {"bright", {0x09, 'x', 0x0A, 'y'}, {0x07, 0x0F, 0x07, 0x07}},
        {"alternate", {0x01, 'x', 0x02, 'y'}, {0x07, 0x71, 0x07, 0x07}},
        {"blink", {0x05, 'x', 0x06, 'y'}, {0x07, 0x87, 0x07, 0x07}},
        {"reverse only for its own cell", {0xE1, 'b'}, {0x70, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Defining again puts the position back at cell 0 for this case.
        define(25);
        std::vector<uint8_t> items;
        // Giving each byte its own literal makes the open span survive from one item to the next.
        for (uint8_t ch : c.chars) items.insert(items.end(), {0x22, ch, 0x22});
        items.push_back(0x3A);
        mem().write_block(kernel::seg::kCode, testing::kCallAt, items);
        kernel::OperandStream ops(mem(), testing::kCallAt);
        rt().gate.current_opcode = 0xC1;
        screen_statement(ops, rt());
        EXPECT_EQ(video_attrs(0, uint16_t(c.attrs.size())), c.attrs);
    }
}

TEST_F(DisplayTest, ReverseCellRestoresAnyNormalAttribute) {
    rt().set_data8(kernel::cell::kNormalAttr, 0x1F);
    define(25);
    // Reverse swaps the two colours and leaves the intensity bit in place: 1Fh has foreground 7 on
    // background 1 plus 08h, which turns into 71h + 08h = 79h.
    display({0x2B, 0x22, 'a', 0x22, 0x22, 'b', 0x22, 0x3A});
    EXPECT_EQ(video(0), (Cell{'a', 0x79}));
    EXPECT_EQ(video(1), (Cell{'b', 0x1F}));
}

TEST_F(DisplayTest, BrightMarkCarriesIntoLaterRangesAndStatements) {
    display({0x22, 0x09, 0x22, 0x22, 'x', 0x22, 0x22, 'y', 'z', 0x22, 0x3A});
    EXPECT_EQ(video_attrs(0, 4), (std::vector<uint8_t>{0x07, 0x0F, 0x0F, 0x0F}));
    EXPECT_TRUE(state().span_bright);
    display({0x22, 'p', 'q', 0x22, 0x3A});
    EXPECT_EQ(video(4), (Cell{'p', 0x0F}));
    define(25);
    display({0x2A, 0, 1, 0x22, 'p', 'q', 0x22, 0x3A});
    EXPECT_EQ(video(80), (Cell{'p', 0x07}));
}

TEST_F(DisplayTest, ClearToEndOfLine) {
    struct Case {
        uint8_t column;
        uint64_t cells;
    };
    for (Case c : {Case{79, 1}, Case{0, 80}, Case{30, 50}}) {
        SCOPED_TRACE(int(c.column));
        mem().fill(kernel::seg::kData, kBase + 320, 160, 'x');
        // Brings the 'x' rows to the display before counting starts, so only the clear's own cells
        // are measured.
        screen(0xCE, {});
        const uint64_t before = transferred();
        display({0x2A, c.column, 4, 0x24, 0x3A});
        // 80 - column cells: column 79 clears 1, column 30 clears 50. The position stays where the
        // clear began, and row 5, from kBase + 400, is untouched.
        EXPECT_EQ(transferred() - before, c.cells);
        EXPECT_EQ(pos(), kBase + 320 + c.column);
        const std::string row = text_at(kBase + 320, 80);
        EXPECT_EQ(row, std::string(c.column, 'x') + std::string(80 - c.column, ' '));
        EXPECT_EQ(rt().data8(kBase + 400), 'x');
        EXPECT_EQ(video(uint16_t(319 + 80)), (Cell{' ', 0x07}));
        if (c.column > 0) {
            EXPECT_EQ(video(uint16_t(320 + c.column - 1)).character, 'x');
        }
    }
}

TEST_F(DisplayTest, ClearToEndOfScreenAfterAScroll) {
    mem().fill(kernel::seg::kData, kBase, 80 * 31, 'x');
    define(30);
    screen(0xCF, {5});
    const uint64_t before = transferred();
    // With the view starting at row 5, text row 25 is display row 20, cell 1600. Rows 25 to 29 are
    // cleared, 5 * 80 = 400 cells.
    display({0x2A, 0, 25, 0x21, 0x3A});
    EXPECT_EQ(transferred() - before, 400u);
    EXPECT_EQ(video(1599), (Cell{'x', 0x07}));
    for (uint16_t cell = 1600; cell < 2000; ++cell) ASSERT_EQ(video(cell), (Cell{' ', 0x07}));
    EXPECT_EQ(rt().data8(kBase + 80 * 25 - 1), 'x');
    EXPECT_EQ(text_at(kBase + 80 * 25, 400), std::string(400, ' '));
    EXPECT_EQ(rt().data8(kBase + 80 * 30), 'x');  // past ScreenText
    EXPECT_EQ(pos(), kBase + 80 * 25);
}

TEST_F(DisplayTest, ClearsShowWhileFullRefreshesAreOff) {
    mem().fill(kernel::seg::kData, kBase, 80, 'x');
    screen(0xCE, {});
    screen(0xCD, {});
    display({0x2A, 70, 0, 0x24, 0x3A});
    EXPECT_EQ(video_text(68, 4), "xx  ");
}

TEST_F(DisplayTest, VariableBytesGoUnchangedToThePosition) {
    descriptor(0x1A00, 0x00, 0x2400, 3);
    put_bytes(0x2400, {'H', 0xC5, 'L', 'L', 'O'});
    set_register(2, 1);
    // Item 42h adds register 2 to the variable's address but keeps the length of 3, giving C5h 'L'
    // 'L' from 2401h; 40h then gives 'H' C5h 'L' from 2400h.
    display({0x2A, 10, 0, 0x42, 0x00, 0x1A, 0x40, 0x00, 0x1A, 0x3A});
    EXPECT_EQ(text_at(kBase + 10, 6), "\xC5LLH\xC5L");
    EXPECT_EQ(pos(), kBase + 16);
    EXPECT_EQ(video(10), (Cell{'E', 0x70}));
    EXPECT_EQ(video(13), (Cell{'H', 0x07}));
}

TEST_F(DisplayTest, ErrorsAfterEarlierItemsTookEffect) {
    descriptor(0x1A00, 0x00, 0x2400, 0);
    // Items take effect as they are read, so "ab" stays on the screen although 30h is refused.
    EXPECT_EQ(display_error({0x22, 'a', 'b', 0x22, 0x30, 0x3A}), kernel::ERR_BAD_ITEM);
    EXPECT_EQ(video_text(0, 2), "ab");
    EXPECT_EQ(display_error({0x40, 0x00, 0x1A, 0x3A}), kernel::ERR_EMPTY_VARIABLE);
}

TEST_F(DisplayTest, LiteralWithoutItsClosingQuoteWritesNothing) {
    // With the whole 64 KB segment zeroed, no later 22h can close the literal by accident.
    mem().fill(kernel::seg::kCode, 0, 0x8000, 0x00);
    mem().fill(kernel::seg::kCode, 0x8000, 0x8000, 0x00);
    EXPECT_EQ(display_error({0x22, 'a', 'b'}), kernel::ERR_BAD_ITEM);
    EXPECT_EQ(text_at(kBase, 2), "  ");
}

TEST_F(DisplayTest, ItemListWithoutAnEndIsRefused) {
    // A code segment of highlight items only: the list would never end.
    mem().fill(kernel::seg::kCode, 0, 0x8000, 0x2B);
    mem().fill(kernel::seg::kCode, 0x8000, 0x8000, 0x2B);
    EXPECT_EQ(display_error({0x2B}), kernel::ERR_BAD_ITEM);
}

TEST_F(DisplayTest, StatusReportsAnEarlierEndKey) {
    state().entry_ended = 0x89;
    EXPECT_EQ(display({0x3A}).status, 0x89);
}

}  // namespace
}  // namespace korvante::screen
