// The text statements through the value statements' operand frame.

#include <string>
#include <vector>

#include "machine/cpu.h"
#include "support/service_fixture.h"
#include "values/value_operands.h"
#include "values/value_statements.h"
#include "values/var_descriptor.h"

namespace korvante::values {
namespace {

using testing::RuntimeTest;
namespace f = machine::flags;

constexpr int kAny = -1;

struct Flags {
    int zf, cf, sf;  // 1, 0, or kAny
};

// Checks the return form and then each flag the row pins down; a kAny entry is passed over. The
// checks are not fatal, so one run reports every flag that is wrong.
void expect_flags(const kernel::ServiceResult& r, Flags want) {
    EXPECT_EQ(r.form, kernel::ReturnForm::Flags);
    const auto check = [&](int wanted, uint16_t bit, const char* name) {
        if (wanted != kAny) {
            EXPECT_EQ((r.flags & bit) != 0, wanted == 1) << name;
        }
    };
    check(want.zf, f::ZF, "ZF");
    check(want.cf, f::CF, "CF");
    check(want.sf, f::SF, "SF");
}

class TextStatementTest : public RuntimeTest {
protected:
    // Writes the text and a descriptor whose length is the text's size. The length is cast to one
    // byte, so a text must stay below 256 characters.
    void variable(uint16_t descriptor_at, uint16_t data_at, std::string_view text,
                  uint8_t flags = 0) {
        descriptor(descriptor_at, flags, data_at, uint8_t(text.size()));
        put_text(data_at, text);
    }
    // Goes through the dispatcher, so each test also covers the decoding of the operand bytes.
    kernel::ServiceResult run(uint8_t opcode, const std::vector<uint8_t>& operands) {
        return call(value_statement, opcode, operands);
    }
};

TEST_F(TextStatementTest, MoveCutsOrPadsWithBlanks) {
    // ZF tells whether the source filled the target: "XY" in six places needs padding and gives 0,
    // while "XYZ" in three and the cut "WXYZ" both give 1.
    const struct {
        const char* source;
        const char* target;
        const char* result;
        int zf;
    } cases[] = {
        {"XY", "abcdef", "XY    ", 0},
        {"WXYZ", "abc", "WXY", 1},
        {"XYZ", "abc", "XYZ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::size_t length = std::string(c.target).size();
        variable(kD1, kText1, c.target);
        put_text(uint16_t(kText1 + length), "!");
        // The trailing 3Ah stands for whatever follows the statement and must stay unread. The
        // operands take 4 bytes (index registers, descriptor address, literal length) plus the
        // literal itself.
        const auto r = run(0x60, with_literal(c.source, {0x3A}));
        EXPECT_EQ(text_at(kText1, length + 1), std::string(c.result) + "!");
        expect_flags(r, {c.zf, 0, 0});
        EXPECT_EQ(operands_consumed(), 4 + std::string(c.source).size());
    }
    // From a variable, through index registers on both sides.
    variable(kD1, kText1, "......");
    put_text(kText2, "..PQ");
    descriptor(kD2, 0x00, kText2, 2);
    set_register(3, 2);
    // An index register moves the start of a variable but does not shorten it. The target begins
    // at 2202h and is still six long, so "PQ" and four blanks end two cells behind the original
    // dots.
    set_register(4, 2);
    expect_flags(run(0x60, {0x34, 0x00, 0x1A, 0x04, 0x1A}), {0, 0, 0});
    EXPECT_EQ(text_at(kText1, 8), "..PQ    ");
}

TEST_F(TextStatementTest, ComparisonsGiveTheFlagsOfTheFirstDifferingPair) {
    // Only the shorter length is compared, so "abcdef" equals "abc", and an empty literal equals
    // anything it is compared with here. The flags are those of subtracting the second byte from
    // the first: E1h - 61h = 80h sets SF without CF. 62h ignores bit 7, so E1h equals 'a', and E2h
    // against 'c' becomes 62h - 63h, which sets CF and SF.
    const struct {
        uint8_t opcode;
        const char* text1;
        const char* text2;
        bool literal;
        Flags flags;
    } cases[] = {
        {0x61, "abc", "abd", false, {0, 1, kAny}},
        {0x61, "abd", "abc", false, {0, 0, kAny}},
        {0x61, "abcdef", "abc", false, {1, 0, kAny}},
        {0x61, "abc", "abcdef", true, {1, 0, kAny}},
        {0x61, "\xE1", "a", false, {0, 0, 1}},
        {0x62, "\xE1", "a", false, {1, 0, kAny}},
        {0x62, "\xE1\xE2", "ab", true, {1, 0, kAny}},
        {0x62, "\xE1\xE2", "ac", true, {0, 1, 1}},
        {0x62, "a", "", true, {1, 0, kAny}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text1) + " / " + c.text2);
        variable(kD1, kText1, c.text1);
        kernel::ServiceResult r;
        if (c.literal) {
            r = run(c.opcode, with_literal(c.text2));
        } else {
            variable(kD2, kText2, c.text2);
            r = run(c.opcode, kTwoVariables);
        }
        expect_flags(r, c.flags);
        EXPECT_EQ(text_at(kText1, std::string(c.text1).size()), c.text1) << "left alone";
    }
}

TEST_F(TextStatementTest, CompareByTypeChoosesByTheSecondOperand) {
    // The same texts differ by path: "  5" and " 5" are equal as numbers, but as text the second
    // pair is a blank (20h) against '5' (35h), which sets CF. The numeric path also rewrites
    // operand 2 in canonical form, so "007" becomes "  7".
    const struct {
        const char* what;
        const char* text1;
        const char* text2;
        uint8_t flags2;  // operand 2's type flags; FFh: operand 2 is a literal
        Flags flags;
        const char* text2_after;
    } cases[] = {
        {"numeric", "  5", " 5", DESC_NUMERIC, {1, 0, 0}, " 5"},
        {"numeric, canonical afterwards", "  7", "007", DESC_NUMERIC, {1, 0, 0}, "  7"},
        {"numeric, less", "  5", " 6", DESC_NUMERIC, {0, 1, 1}, " 6"},
        {"text", "  5", " 5", 0x00, {0, 1, kAny}, " 5"},
        {"a literal compares as text", "  5", " 5", 0xFF, {0, 1, kAny}, " 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        variable(kD1, kText1, c.text1);
        kernel::ServiceResult r;
        // FFh serves only as a marker in the table and is never stored in a descriptor.
        if (c.flags2 == 0xFF) {
            r = run(0x64, with_literal(c.text2));
        } else {
            variable(kD2, kText2, c.text2, c.flags2);
            r = run(0x64, kTwoVariables);
            EXPECT_EQ(text_at(kText2, std::string(c.text2).size()), c.text2_after);
        }
        expect_flags(r, c.flags);
        EXPECT_EQ(text_at(kText1, std::string(c.text1).size()), c.text1) << "keeps its text";
    }
    // The numeric path refuses what NUM_COMPARE refuses.
    variable(kD1, kText1, "  5");
    // Operand 1 is a valid number here and is not even marked numeric; the type of operand 2 alone
    // leads to the number check, and its 'x' fails it.
    variable(kD2, kText2, "x5", DESC_NUMERIC);
    EXPECT_EQ(error_of(value_statement, 0x64, kTwoVariables), kernel::ERR_BAD_NUMBER);
}

TEST_F(TextStatementTest, ListSearchLooksAtWholeEntriesOnly) {
    constexpr uint16_t kUnset = 0x7777;
    // The entry length is the pattern's length, not the variable's: with "BB" the list reads AA,
    // AB, BB, CC, so entry 3 matches at offset 4. "BA" is not found in ABABAB because it occurs
    // only across entry borders. The count register receives the entry number from 1 and the
    // position register the offset from 0; a failed search sets both to 0. Position nibble Fh
    // means that no offset is stored.
    const struct {
        const char* what;
        const char* list;
        const char* pattern;
        uint8_t register_byte;  // position register, count register
        uint16_t count;
        uint16_t r1, r2;  // after
        bool found;
    } cases[] = {
        {"BBB", "AAABBBCCC", "BBB", 0x21, 3, 2, 3, true},
        {"CCC without a position", "AAABBBCCC", "CCC", 0xF1, 3, 3, kUnset, true},
        {"DDD", "AAABBBCCC", "DDD", 0x21, 3, 0, 0, false},
        {"BBB beyond the count", "AAABBBCCC", "BBB", 0x21, 1, 0, 0, false},
        {"BB in entries of two", "AAABBBCCC", "BB", 0x21, 4, 3, 4, true},
        {"BA between entries", "ABABAB", "BA", 0x21, 3, 0, 0, false},
        {"one register for both", "AAABBBCCC", "BBB", 0x11, 3, 2, kUnset, true},
        {"an empty pattern matches the first entry", "AAABBBCCC", "", 0x21, 3, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Operand 1 is only the first entry: the list runs on beyond its length.
        variable(kD1, kText1, c.list);
        descriptor(kD1, 0x00, kText1, 3);
        set_register(1, c.count);
        // A value no case can produce, so it shows that R2 was left unwritten.
        set_register(2, kUnset);
        // The register byte comes after the literal, which makes the fixed part of the operands
        // five bytes. With 11h both results go to R1, and the entry number is the one that
        // remains.
        const auto r = run(0x63, with_literal(c.pattern, {c.register_byte}));
        EXPECT_EQ(operands_consumed(), 5 + std::string(c.pattern).size());
        EXPECT_EQ(reg(1), c.r1);
        EXPECT_EQ(reg(2), c.r2);
        if (c.found)
            expect_flags(r, {1, kAny, kAny});
        else
            expect_flags(r, {0, 1, 1});
    }
}

TEST_F(TextStatementTest, ListSearchWithACountOfZeroWritesNothing) {
    variable(kD1, kText1, "AAABBB");
    set_register(1, 0);
    set_register(2, 0x1234);
    // The pattern would match the first entry, so the refusal comes from the count alone, and it
    // comes before either register is written.
    EXPECT_EQ(error_of(value_statement, 0x63, with_literal("AAA", {0x21})), kernel::ERR_EMPTY_LIST);
    EXPECT_EQ(reg(1), 0);
    EXPECT_EQ(reg(2), 0x1234);
}

TEST_F(TextStatementTest, ListSearchCountsEntriesBeyondTheByteRange) {
    // Entry 300 of single bytes: its number and offset in full.
    for (uint16_t i = 0; i < 400; ++i) rt().set_data8(uint16_t(kText1 + i), 'x');
    // Entry numbers start at 1, so offset 299 is entry 300. Held in a byte, the results would be
    // 44 and 43, and the count of 400 would shrink to 144 and end the search too early.
    rt().set_data8(kText1 + 299, 'y');
    descriptor(kD1, 0x00, kText1, 1);
    set_register(1, 400);
    expect_flags(run(0x63, with_literal("y", {0x21})), {1, kAny, kAny});
    EXPECT_EQ(reg(1), 300);
    EXPECT_EQ(reg(2), 299);
}

TEST_F(TextStatementTest, MarkSetsClearsAndFlipsBits) {
    // Bit 0 of p picks what happens to bit 7 of each character: 0 sets it, 1 clears it. Bit 2 of p
    // flips the character's bit 0 and bit 3 flips its bit 1, while bit 1 of p changes nothing by
    // itself. For p = 9, 'a' (61h) becomes 63h, E2h becomes 60h and 'c' (63h) becomes 61h, giving
    // "c`a".
    const struct {
        uint8_t p;
        const char* result;
    } cases[] = {
        {0x0, "\xE1\xE2\xE3"}, {0x2, "\xE1\xE2\xE3"}, {0x1, "abc"},
        {0x4, "\xE0\xE3\xE2"}, {0x9, "c`a"},       {0xF, "ba`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.p));
        // The literal is split because 'c' is a hex digit and would otherwise be read as part of
        // the \xE2 escape.
        variable(kD1, kText1, "a\xE2" "c");
        set_register(2, 0x10);  // the high nibble names the index register
        put_text(kText1 + 0x10, "a\xE2" "c");
        expect_flags(run(0x71, {uint8_t(0x20 | c.p), 0x00, 0x1A}), {1, 0, 0});
        EXPECT_EQ(operands_consumed(), 3);
        EXPECT_EQ(text_at(kText1 + 0x10, 3), c.result);
        // Only the indexed text may change; the one at the descriptor's own address must stay as
        // it was.
        EXPECT_EQ(text_at(kText1, 3), "a\xE2" "c");
    }
}

}  // namespace
}  // namespace korvante::values
