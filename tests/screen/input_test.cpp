// INPUT: entry fields edited with the keys of the entry-field table.

#include <string>
#include <vector>

#include "dos/program_exit.h"
#include "screen/keyboard.h"
#include "screen/screen_test_fixture.h"

namespace korvante::screen {
namespace {

using dos::Key;

constexpr Key kEnter{0x0D, 0x1C};
constexpr Key kTab{0x09, 0x0F};
constexpr Key kShiftTab{0x00, 0x0F};
constexpr Key kLeft{0x00, 0x4B};
constexpr Key kRight{0x00, 0x4D};
constexpr Key kHome{0x00, 0x47};
constexpr Key kEnd{0x00, 0x4F};
constexpr Key kUp{0x00, 0x48};
constexpr Key kF1{0x00, 0x3B};
constexpr uint8_t kAutoExit = 0x20;

// The scan code is a nonzero filler. Extended keys are the ones with character 00h, so F1 and the
// arrows need their own constants.
constexpr Key ch(uint8_t c) { return Key{c, 0x01}; }

std::vector<Key> typed(std::string_view text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back(ch(uint8_t(c)));
    return keys;
}
// Joins key lists and item lists alike: item(a) + item(b) makes one statement with two fields.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Appends a single key, so typed("ab") + kLeft + typed("c") reads left to right in the order the
// keys are pressed.
std::vector<Key> operator+(std::vector<Key> a, Key b) {
    a.push_back(b);
    return a;
}

// Field descriptors at 1A00h, 1A04h, ...; field n on row 2 + n, column 10.
constexpr uint16_t kDescriptors = 0x1A00;

class InputTest : public ScreenTest {
protected:
    InputTest() { define(25); }

    // Field 1 has its descriptor at 1A04h and its text at row 3, column 10, which is cell 250. The
    // text goes to ScreenText only, and an empty text leaves the bytes already there, which lets a
    // test draw the field first.
    uint16_t field(int n, uint8_t length, uint8_t flags = 0, std::string_view text = {},
                   uint8_t column = 10) {
        const uint16_t at = uint16_t(kDescriptors + 4 * n);
        const uint8_t row = uint8_t(2 + n);
        screen_descriptor(at, flags, column, row, length);
        put_text(address(n, column), text);
        return at;
    }
    static uint16_t address(int n, uint8_t column = 10) {
        return uint16_t(kBase + 80 * (2 + n) + column);
    }
    std::string field_text(int n, uint8_t length, uint8_t column = 10) {
        return text_at(address(n, column), length);
    }
    // The descriptor address goes in low byte first: 1A04h becomes 40h, 04h, 1Ah.
    static std::vector<uint8_t> item(uint16_t descriptor) {
        return {0x40, uint8_t(descriptor), uint8_t(descriptor >> 8)};
    }
    void keys(const std::vector<Key>& list) {
        for (const Key& k : list) console().press(k);
    }
    // INPUT with these items, run as the gate would; the status, or the exit status when
    // the keys ran out.
    int input(std::vector<uint8_t> items) {
        // The end item is added here, so callers pass only the items before it.
        items.push_back(0x3A);
        mem().write_block(kernel::seg::kCode, testing::kCallAt, items);
        kernel::OperandStream ops(mem(), testing::kCallAt);
        rt().gate.current_opcode = 0xC2;
        try {
            return screen_statement(ops, rt()).status;
        } catch (const dos::ProgramExit& e) {
            // The offset keeps exit codes apart from the statuses the tests expect, 0 and 89h
            // (137).
            return 1000 + e.code;
        }
    }
    dos::CursorState cursor() { return rt().dos.bios().cursor(); }
};

// Exit code 3 plus the 1000 that input() adds.
constexpr int kKeysRanOut = 1003;

// Letters swap case, and the bytes next to both letter ranges ('@', '[', '`', '{') show that the
// swap stops at the ends. In the C0h and D0h rows the low digit decides: 0 to 9 give digits, B the
// separator passed in, D Enter, F a minus. The remaining bytes pass unchanged.
TEST(EntryKeys, TranslationOfTheKeysForEntryFields) {
    const struct {
        uint8_t read;
        uint8_t delivered;
    } cases[] = {
        {'a', 'A'},  {'z', 'Z'},  {'A', 'a'},  {'Z', 'z'},  {'@', '@'},  {'[', '['},
        {'`', '`'},  {'{', '{'},  {'5', '5'},  {0xC0, '0'}, {0xC7, '7'}, {0xC9, '9'},
        {0xD0, '0'}, {0xD9, '9'}, {0xCB, ','}, {0xDB, ','}, {0xCD, 0x0D}, {0xDD, 0x0D},
        {0xCF, '-'}, {0xDF, '-'}, {0xCA, 0xCA}, {0xCC, 0xCC}, {0xCE, 0xCE}, {0xDA, 0xDA},
        {0xBF, 0xBF}, {0xE0, 0xE0}, {0x00, 0x00}, {0x1B, 0x1B}, {0x85, 0x85},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate_entry_key(c.read, ','), c.delivered) << std::hex << int(c.read);
}

// One field of three positions, edited by a line of keys.
TEST_F(InputTest, KeysOfAnEntryField) {
    // An empty "before" stands for three blanks. When "abc" has filled the field, Left goes to the
    // last position, so 'z' replaces 'c'; after only "ab" it goes back onto 'b'. Right can be
    // pressed three times in a field of three, and the fourth rings. The keypad case has no Enter
    // because CDh already acts as one.
    const struct {
        const char* what;
        std::string before;
        std::vector<Key> keys;
        std::string after;
        int bells;
        int status;
    } cases[] = {
        {"letters arrive in the other case", "", typed("aB") + kEnter, "Ab ", 0, 0},
        {"a key past the end rings", "", typed("abcd") + kEnter, "ABC", 1, 0},
        {"Left at the start rings", "", std::vector{kLeft} + typed("x") + kEnter, "X  ", 1, 0},
        {"Left steps back", "", typed("ab") + kLeft + typed("c") + kEnter, "AC ", 0, 0},
        {"Left in a full field", "", typed("abc") + kLeft + typed("z") + kEnter, "ABZ", 0, 0},
        {"Right steps over", "xyz", std::vector{kRight} + typed("q") + kEnter, "xQz", 0, 0},
        {"Right at the end rings", "xyz", std::vector{kRight, kRight, kRight, kRight, kEnter},
         "xyz", 1, 0},
        {"Home starts again with the text kept", "", typed("ab") + kHome + typed("c") + kEnter,
         "CB ", 0, 0},
        {"Ctrl-Z, high characters and other extended keys ring", "",
         {ch(0x1A), ch(0xE9), kF1, kUp, kEnter}, "   ", 4, 0},
        {"control characters and marks are typed", "", {ch(0x08), ch(0x1B), ch(0x01), kEnter},
         "\x08\x1B\x01", 0, 0},
        {"keypad bytes", "", {ch(0xC7), ch(0xCB), ch(0xCF), ch(0xCD)}, "7,-", 0, 0},
        {"Tab leaves", "", typed("a") + kTab, "A  ", 0, 0},
        {"End leaves and is the status", "", typed("a") + kEnd, "A  ", 0, 0x89},
        {"Shift-Tab in the first field rings", "", std::vector{kShiftTab, kEnter}, "   ", 1, 0},
    };
    // The keypad case expects CBh to arrive as this separator.
    rt().set_data8(kernel::cell::kDecimalSeparator, ',');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewriting the field for each case keeps the text of one case out of the next.
        const uint16_t f = field(0, 3, 0, c.before.empty() ? "   " : c.before);
        // The console counts bells over the whole test, so each case compares the difference.
        const int bells = console().bells;
        keys(c.keys);
        EXPECT_EQ(input(item(f)), c.status);
        EXPECT_EQ(field_text(0, 3), c.after);
        EXPECT_EQ(console().bells - bells, c.bells);
        // A key left over would be read by the next case as its first one.
        EXPECT_EQ(console().keys_left(), 0u);
        EXPECT_EQ(cursor().row, 25) << "parked below the screen";
    }
}

// Numeric fields are checked as they are left: a refused text rings and the field starts
// again (here the keys then run out); an accepted one is written back in its layout.
TEST_F(InputTest, NumericFieldsAreCheckedAndReformattedWhenLeft) {
    constexpr uint8_t kNumeric = 0x40;
    // Moves over the two blanks without typing, so they stay in front of the number.
    const std::vector<Key> skip_two = {kRight, kRight};
    // A field of 5 with 2 decimals has 5 - 2 - 1 = 2 positions before the separator. "1.5" fits
    // and becomes " 1.50"; "123" needs three, and so does "  1.5", whose leading blanks are
    // counted. A minus sign takes one of these positions too. The check stops at the first blank
    // after the digits, so "1 2" is the number 1. The field of 21 positions is refused even for a
    // single digit.
    const struct {
        const char* what;
        uint8_t length;
        uint8_t decimals;
        std::vector<Key> keys;
        std::string after;
        bool accepted;
    } cases[] = {
        {"decimals typed short", 6, 2, typed("1.5") + kEnter, "  1.50", true},
        {"two leading blanks count as digits", 5, 2, skip_two + typed("1.5") + kEnter, "  1.5",
         false},
        {"the same number without them", 5, 2, typed("1.5") + kEnter, " 1.50", true},
        {"no separator typed", 6, 2, typed("12") + kEnter, " 12.00", true},
        {"no room for the decimals", 5, 2, typed("123") + kEnter, "123  ", false},
        {"a negative number", 6, 2, typed("-1.5") + kEnter, " -1.50", true},
        {"a negative integer that fills its field", 4, 0, typed("-123") + kEnter, "-123", true},
        {"a separator in an integer field", 4, 0, typed("1.5") + kEnter, "1.5 ", false},
        {"more decimals than the field has", 6, 2, typed("1.555") + kEnter, "1.555 ", false},
        {"a letter", 5, 0, typed("1a") + kEnter, "1A   ", false},
        {"blanks only", 5, 0, std::vector{kEnter}, "     ", true},
        {"digits after a blank are not looked at", 5, 0, typed("1 2") + kEnter, "    1", true},
        {"21 positions", 21, 0, typed("1") + kEnter, "1" + std::string(20, ' '), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The number of decimals sits in the low bits of the flags byte: 40h with 2 decimals is
        // 42h.
        const uint16_t f =
            field(0, c.length, uint8_t(kNumeric | c.decimals), std::string(c.length, ' '));
        const int bells = console().bells;
        keys(c.keys);
        // A refused field waits for keys again, and as none are left the run ends through the exit
        // instead of returning a status.
        EXPECT_EQ(input(item(f)), c.accepted ? 0 : kKeysRanOut);
        // A refused text stays exactly as it was typed; only an accepted one is moved to the right
        // and filled out.
        EXPECT_EQ(field_text(0, c.length), c.after);
        EXPECT_EQ(console().bells - bells, c.accepted ? 0 : 1);
        if (!c.accepted) {
            // Entered again from its start.
            EXPECT_EQ(state().screen_pos, address(0));
            // The cursor is back on the field's first cell, not parked on row 25 as it is after a
            // completed INPUT.
            EXPECT_EQ(cursor().column, 10);
            EXPECT_EQ(cursor().row, 2);
        }
    }
}

TEST_F(InputTest, TheCountrySeparatorIsTheOneANumberTakes) {
    rt().set_data8(kernel::cell::kDecimalSeparator, ',');
    // 42h is a numeric field with two decimals.
    const uint16_t f = field(0, 6, 0x42, "      ");
    keys(typed("1,5") + kEnter);
    EXPECT_EQ(input(item(f)), 0);
    EXPECT_EQ(field_text(0, 6), "  1,50");
    // The field still holds "  1,50", and typing over its first three positions makes it "1.5,50".
    // The point is not the separator now, so the text is refused.
    keys(typed("1.5") + kEnter);
    EXPECT_EQ(input(item(f)), kKeysRanOut);
    EXPECT_EQ(console().bells, 1);
}

// The reformatted text is in ScreenText at once and reaches the display with the next
// full refresh.
TEST_F(InputTest, AReformattedFieldShowsAtTheNextRefresh) {
    const uint16_t f = field(0, 6, 0x42, "      ");
    keys(typed("1.5") + kEnter);
    EXPECT_EQ(input(item(f)), 0);
    EXPECT_EQ(field_text(0, 6), "  1.50");
    // Cell 170 is row 2, column 10. The typed characters were shown there as they came, but the
    // rewritten text has not been transferred yet.
    EXPECT_EQ(video_text(170, 6), "1.5   ");
    screen(0xCE, {});
    EXPECT_EQ(video_text(170, 6), "  1.50");
}

// After End a refused number clears the End, and its field is entered normally.
TEST_F(InputTest, ARefusedNumberAfterEndTakesKeysAgain) {
    const uint16_t a = field(0, 2, 0, "  ");
    // This text is already invalid before a key is pressed. The End in the first field would pass
    // over the second one, but its check still runs and finds the 'x'.
    const uint16_t b = field(1, 4, 0x40, "1x  ");
    // The blanks after the 7 overwrite the 'x', leaving "7   ", which is accepted and written back
    // as "   7".
    keys(std::vector{kEnd} + typed("7  ") + kEnter);
    EXPECT_EQ(input(item(a) + item(b)), 0);
    EXPECT_EQ(field_text(1, 4), "   7");
    EXPECT_EQ(console().bells, 1);
    EXPECT_EQ(state().entry_ended, 0);
}

TEST_F(InputTest, AnAutoExitFieldIsLeftWhenFull) {
    const uint16_t a = field(0, 3, kAutoExit, "   ");
    const uint16_t b = field(1, 2, 0, "  ");
    // No Enter follows 'c': the third character fills the first field and moves on, so 'x' lands
    // in the second. That field has no auto-exit flag and needs the Enter although it is full.
    keys(typed("abcxy") + kEnter);
    EXPECT_EQ(input(item(a) + item(b)), 0);
    EXPECT_EQ(field_text(0, 3), "ABC");
    EXPECT_EQ(field_text(1, 2), "XY");
    EXPECT_EQ(console().bells, 0);
}

TEST_F(InputTest, ShiftTabGoesBackAFieldButNotPastAnotherItem) {
    const uint16_t a = field(0, 2, 0, "  ");
    const uint16_t b = field(1, 2, 0, "  ");
    // Back in the first field, a second Shift-Tab has nowhere to go.
    keys(typed("a") + kTab + kShiftTab + kShiftTab + typed("b") + kEnter + kEnter);
    // Tab and Shift-Tab return to the first field's start, where 'b' replaces the 'A'. The first
    // Enter leaves that field and the last one leaves the second.
    EXPECT_EQ(input(item(a) + item(b)), 0);
    EXPECT_EQ(field_text(0, 2), "B ");
    EXPECT_EQ(console().bells, 1);
    EXPECT_EQ(console().keys_left(), 0u);

    // A literal between the fields: the second field is the first of its run.
    keys(std::vector{kTab, kShiftTab, kEnter});
    // Shift-Tab does not cross the literal, so it rings in the second field, and Enter then leaves
    // that field.
    EXPECT_EQ(input(item(a) + std::vector<uint8_t>{0x22, '-', 0x22} + item(b)), 0);
    EXPECT_EQ(console().bells, 2);
    EXPECT_EQ(console().keys_left(), 0u);
}

// End in the first of three fields: the others are left without a key, and every DISPLAY
// reports the End until the next INPUT.
TEST_F(InputTest, EndLeavesTheLaterFieldsWithoutKeys) {
    const uint16_t a = field(0, 2, 0, "  ");
    const uint16_t b = field(1, 2, 0, "  ");
    const uint16_t c = field(2, 2, 0, "  ");
    keys(std::vector{kEnd});
    EXPECT_EQ(input(item(a) + item(b) + item(c)), 0x89);
    // One wait for three fields shows that the second and third never asked for a key.
    EXPECT_EQ(console().waits, 1);
    EXPECT_EQ(screen(0xC1, {0x22, 'x', 0x22, 0x3A}).status, 0x89);
    EXPECT_EQ(screen(0xC1, {0x3A}).status, 0x89);
    keys(std::vector{kEnter});
    // A new INPUT starts without the earlier End, so the DISPLAY after it reports 0 again.
    EXPECT_EQ(input(item(a)), 0);
    EXPECT_EQ(screen(0xC1, {0x3A}).status, 0);
}

TEST_F(InputTest, TheCursorFollowsTheEntryPosition) {
    // Four positions from column 78 cover columns 78 and 79 of row 2 and columns 0 and 1 of row 3.
    // After "abc" the cursor is at row 3, column 1, and two Lefts take it over the row boundary to
    // column 79.
    const struct {
        const char* what;
        std::vector<Key> keys;
        uint8_t row;
        uint8_t column;
    } cases[] = {
        {"at the field's start", {}, 2, 78},
        {"on from column 79 to the next row", typed("ab"), 3, 0},
        {"back from column 0 to the row above", typed("abc") + kLeft + kLeft, 2, 79},
        {"a full field keeps it on its last position", typed("abcd"), 3, 1},
        {"Left in a full field leaves it there", typed("abcd") + kLeft, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t f = field(0, 4, 0, "    ", 78);
        keys(c.keys);
        // The keys run out on purpose: the cursor stays where entry was waiting, while a finished
        // INPUT would have parked it.
        EXPECT_EQ(input(item(f)), kKeysRanOut);
        EXPECT_EQ(cursor().row, c.row);
        EXPECT_EQ(cursor().column, c.column);
        EXPECT_TRUE(cursor().visible());
    }
}

// Backspace with the editing keys takes the entry position back with the character, over
// the end of a row too; in a full field the cursor stays on the last position.
TEST_F(InputTest, BackspaceTakesTheCursorBackWithTheEntryPosition) {
    constexpr Key kBackspace{0x08, 0x0E};
    const struct {
        std::vector<Key> keys;
        const char* text;
        uint8_t row;
        uint8_t column;
    } cases[] = {
        {typed("abc") + kBackspace, "AB  ", 3, 0},
        {typed("ab") + kBackspace, "A   ", 2, 79},
        {typed("abcd") + kBackspace, "ABC ", 3, 1},
        {typed("abcd") + kBackspace + ch('x'), "ABCX", 3, 1},
        {typed("abcd") + kHome + kRight + kBackspace, "BCD ", 2, 78},
    };
    screen_state(rt()).editing_keys = true;
    for (const auto& c : cases) {
        const uint16_t f = field(0, 4, 0, "    ", 78);
        keys(c.keys);
        EXPECT_EQ(input(item(f)), kKeysRanOut);
        EXPECT_EQ(text_at(address(0, 78), 4), c.text);
        EXPECT_EQ(cursor().row, c.row) << c.text;
        EXPECT_EQ(cursor().column, c.column) << c.text;
    }
}

TEST_F(InputTest, TypedCharactersKeepTheAttributesOfTheirCells) {
    // The field is drawn in reverse video first; what the user types shows the same way.
    screen(0xC1, {0x2A, 10, 2, 0x2B, 0x22, ' ', ' ', ' ', 0x22, 0x3A});
    ASSERT_EQ(video(170).attribute, 0x70);
    // No text is passed, so the three highlighted blanks (A0h) stay in the field for the typing to
    // replace.
    const uint16_t f = field(0, 3);
    keys(typed("ab") + kEnter);
    EXPECT_EQ(input(item(f)), 0);
    EXPECT_EQ(video(170), (Cell{'A', 0x70}));
    EXPECT_EQ(video(171), (Cell{'B', 0x70}));
    // Typed characters are stored without bit 7, although their cells still show in reverse. The
    // third position was not typed and keeps its A0h.
    EXPECT_EQ(field_text(0, 3), "AB\xA0");

    // Also after a one-character mark has changed current_attr to the alternate colours.
    const uint16_t g = field(1, 2, 0, "  ");
    keys(typed("c") + kEnter);
    // The mark at row 3, column 0 opens the alternate colours just before the field in the same
    // row is entered. The typed 'C' still takes the attribute its cell had, 07h.
    EXPECT_EQ(input(std::vector<uint8_t>{0x2A, 0, 3, 0x22, 0x01, 0x22} + item(g)), 0);
    EXPECT_EQ(video(250), (Cell{'C', 0x07}));
}

TEST_F(InputTest, FailuresBeforeAndInTheItems) {
    rt().dos.bios().set_cursor_shape(0x14, 0x07);
    rt().set_data8(kernel::cell::kInputLocked, 1);
    const uint16_t f = field(0, 3, 0, "   ");
    EXPECT_EQ(error_of(screen_statement, 0xC2, {0x40, uint8_t(f), uint8_t(f >> 8), 0x3A}),
              kernel::ERR_INPUT_LOCKED);
    EXPECT_TRUE(cursor().visible()) << "made visible before the check";
    // The lock is found before the keyboard is asked.
    EXPECT_EQ(console().waits, 0);

    rt().set_data8(kernel::cell::kInputLocked, 0);
    // Length 0 makes this field an empty variable.
    const uint16_t empty = field(1, 0);
    EXPECT_EQ(error_of(screen_statement, 0xC2, {0x40, uint8_t(empty), uint8_t(empty >> 8), 0x3A}),
              kernel::ERR_EMPTY_VARIABLE);
    EXPECT_EQ(error_of(screen_statement, 0xC2, {0x30, 0x3A}), kernel::ERR_BAD_ITEM);
    // The flag must not stay set when an INPUT ends in an error.
    EXPECT_FALSE(state().input_active);
}

}  // namespace
}  // namespace korvante::screen
