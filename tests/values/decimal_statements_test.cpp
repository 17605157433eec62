/*
 * Drives the decimal statements through value_statement with raw operand bytes and checks flags,
 * error codes, memory and the number of operand bytes consumed. The fixture places descriptors and
 * texts in memory, run executes one statement, and the tests read the texts back. The results
 * depend on both operands being read before either is written, on a refused statement changing
 * neither, and on a literal keeping its bytes in the code segment.
 */
#include "values/decimal_statements.h"

#include <string>
#include <vector>

#include "kernel/opcodes.h"
#include "machine/cpu.h"
#include "support/service_fixture.h"
#include "values/value_operands.h"
#include "values/value_state.h"
#include "values/value_statements.h"
#include "values/var_descriptor.h"

namespace korvante::values {
namespace {

using testing::RuntimeTest;
namespace f = machine::flags;

constexpr uint16_t kScreenBase = 0x3000;
constexpr uint16_t kResultFlags = f::ZF | f::CF | f::SF;
constexpr uint16_t kNegative = f::CF | f::SF;

class DecimalStatementTest : public RuntimeTest {
protected:
    DecimalStatementTest() { rt().shared.screen_base = kScreenBase; }

    // The decimals share one descriptor byte with DESC_NUMERIC, and the length comes from the
    // text, so the text must carry the full padding of the intended layout.
    void number(uint16_t desc, uint16_t at, uint8_t decimals, std::string_view text) {
        descriptor(desc, uint8_t(DESC_NUMERIC | decimals), at, uint8_t(text.size()));
        put_text(at, text);
    }
    // On an error flags stays 0, the same as for a positive result, so a test that expects 0 also
    // has to look at the error or at the text.
    struct Outcome {
        std::optional<uint8_t> error;
        uint16_t flags = 0;
    };
    // Through the operand frame, as the gate enters it.
    Outcome run(uint8_t opcode, const std::vector<uint8_t>& operands) {
        Outcome o;
        try {
            o.flags = uint16_t(call(value_statement, opcode, operands).flags & kResultFlags);
        } catch (const kernel::RuntimeError& e) {
            o.error = e.code;
        }
        return o;
    }
    // Literals lie among the operand bytes, so they are read back from the code segment; the
    // address wraps at sixteen bits.
    std::string code_text(uint16_t at, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s.push_back(char(mem().read8(kernel::seg::kCode, uint16_t(at + i))));
        return s;
    }
};

TEST_F(DecimalStatementTest, EveryStatementThroughTheFrame) {
    struct Case {
        const char* what;
        uint8_t opcode;
        const char* first;
        uint8_t first_decimals;
        const char* second;  // a variable operand 2 with second_decimals, or the literal
        int second_decimals; // -1: the second is a literal
        const char* result;
        const char* second_after;
        uint16_t flags;
    };
    const Case cases[] = {
        {"add", kernel::NUM_ADD, "  1.50", 2, " 2.25", 2, "  3.75", " 2.25", 0},
        {"subtract", kernel::NUM_SUB, "  1.50", 2, "2.25", -1, " -0.75", "2.25", kNegative},
        {"subtract to zero", kernel::NUM_SUB, "  1.50", 2, "1.5", -1, "  0.00", "1.5", f::ZF},
        {"move a literal with more decimals", kernel::NUM_MOVE, "abcdef", 2, ".99999", -1,
         "  0.99", ".99999", 0},
        {"multiply", kernel::NUM_MUL, "  1.55", 2, "3.3", -1, "  5.11", "3.3", 0},
        {"divide by a variable", kernel::NUM_DIV, " 10.00", 2, "  -4", 0, " -2.50", "  -4",
         kNegative},
        {"compare leaves the first alone", kernel::NUM_COMPARE, "007", 0, "007", 0, "007",
         "  7", f::ZF},
        {"compare less", kernel::NUM_COMPARE, "  5", 0, "6", -1, "  5", "6", kNegative},
        // A literal keeps its bytes: it is part of the module's code.
        {"a literal is not rewritten", kernel::NUM_ADD, "  1", 0, "007", -1, "  8", "007", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string second = c.second;
        number(kD1, kText1, c.first_decimals, c.first);
        std::vector<uint8_t> operands = kTwoVariables;
        std::string second_after;
        if (c.second_decimals >= 0) {
            number(kD2, kText2, uint8_t(c.second_decimals), second);
        } else {
            operands = with_literal(second);
        }
        const Outcome o = run(c.opcode, operands);
        ASSERT_EQ(o.error, std::nullopt);
        EXPECT_EQ(o.flags, c.flags);
        EXPECT_EQ(text_at(kText1, std::string_view(c.first).size()), c.result);
        // A literal's text begins after four bytes: the register byte, the two-byte descriptor
        // address and the length.
        EXPECT_EQ(c.second_decimals >= 0 ? text_at(kText2, second.size())
                                         : code_text(testing::kCallAt + 4, second.size()),
                  c.second_after);
        // The statement must step over exactly its own operands, or whatever follows would be read
        // from the wrong place.
        EXPECT_EQ(operands_consumed(), operands.size());
    }
}

TEST_F(DecimalStatementTest, ScreenVariablesAndIndexRegisters) {
    // Operand 1 a screen variable at column 5, row 2, with R2 = 0103h: row 3, column 6.
    screen_descriptor(kD1, uint8_t(DESC_NUMERIC | 2), 5, 2, 6);
    set_register(2, 0x0103);
    // Eighty bytes to a row: 3000h + 240 + 6 = 30F6h.
    const uint16_t on_screen = kScreenBase + 80 * 3 + 6;
    put_text(on_screen, "  1.00");
    // Operand 2 with R3 = 10h.
    number(kD2, kText2, 1, "xx");
    put_text(kText2 + 0x10, "-0.5");
    // Sets the length to 4 for the moved text; the call above took 2 from "xx".
    descriptor(kD2, uint8_t(DESC_NUMERIC | 1), kText2, 4);
    set_register(3, 0x10);
    rt().set_data8(kernel::cell::kScreenDirty, 0);

    // The two halves of the first byte name the index registers of the operands, here 2 and 3. The
    // descriptor addresses follow, low byte first: 00h 1Ah is 1A00h.
    const Outcome o = run(kernel::NUM_ADD, {0x23, 0x00, 0x1A, 0x04, 0x1A});
    ASSERT_EQ(o.error, std::nullopt);
    EXPECT_EQ(o.flags, 0);
    EXPECT_EQ(text_at(on_screen, 6), "  0.50");
    EXPECT_EQ(text_at(kText2 + 0x10, 4), "-0.5");
    EXPECT_EQ(rt().data8(kernel::cell::kScreenDirty), 0xFF);

    // Comparing does not write operand 1, so the screen is not marked.
    rt().set_data8(kernel::cell::kScreenDirty, 0);
    // Fh in the low half announces a literal: after operand 1's address come the length 3 and the
    // characters 0.5, which equal the 0.50 just stored.
    EXPECT_EQ(run(kernel::NUM_COMPARE, {0x2F, 0x00, 0x1A, 3, '0', '.', '5'}).flags, f::ZF);
    EXPECT_EQ(rt().data8(kernel::cell::kScreenDirty), 0);
}

// A variable does not remember its separator: 3,75 stored under the comma is a bad number once the
// point is set. The literal 1 contains no separator, so that last error can come only from operand
// 1.
TEST_F(DecimalStatementTest, TheSeparatorIsTheCountrysAtTheTimeOfTheStatement) {
    rt().set_data8(kernel::cell::kDecimalSeparator, ',');
    number(kD1, kText1, 2, "  1,50");
    EXPECT_EQ(run(kernel::NUM_ADD, with_literal("2,25")).flags, 0);
    EXPECT_EQ(text_at(kText1, 6), "  3,75");
    EXPECT_EQ(run(kernel::NUM_ADD, with_literal("2.25")).error, kernel::ERR_BAD_NUMBER);

    rt().set_data8(kernel::cell::kDecimalSeparator, '.');
    EXPECT_EQ(run(kernel::NUM_ADD, with_literal("1")).error, kernel::ERR_BAD_NUMBER);
    EXPECT_EQ(text_at(kText1, 6), "  3,75");
}

// Texts such as 007 and 010.00 are valid but not canonical, so writing an operand back too early
// would show as changed bytes. In the division by zero both operands parse, so successful parsing
// alone must not write either of them.
TEST_F(DecimalStatementTest, ARefusedStatementLeavesBothOperandsAsTheyWere) {
    struct Case {
        const char* what;
        uint8_t opcode;
        const char* first;
        uint8_t first_decimals;
        const char* second;
        uint8_t second_decimals;
        uint8_t error;
    };
    const Case cases[] = {
        {"second not a number", kernel::NUM_ADD, "007", 0, " 1x", 0, kernel::ERR_BAD_NUMBER},
        {"first not a number", kernel::NUM_SUB, "1 2", 0, " 07", 0, kernel::ERR_BAD_NUMBER},
        {"move keeps the first", kernel::NUM_MOVE, " 1.50", 2, "1.5", 2,
         kernel::ERR_BAD_NUMBER},
        {"divide by zero", kernel::NUM_DIV, "010.00", 2, " -00", 0, kernel::ERR_DIVIDE_BY_ZERO},
        {"compare, first too long", kernel::NUM_COMPARE, "                   007", 0, " 07",
         0, kernel::ERR_BAD_NUMBER},
        {"multiply, second too long", kernel::NUM_MUL, " 07", 0, "                     7", 0,
         kernel::ERR_BAD_NUMBER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        number(kD1, kText1, c.first_decimals, c.first);
        number(kD2, kText2, c.second_decimals, c.second);
        EXPECT_EQ(run(c.opcode, kTwoVariables).error, c.error);
        EXPECT_EQ(text_at(kText1, std::string_view(c.first).size()), c.first);
        EXPECT_EQ(text_at(kText2, std::string_view(c.second).size()), c.second);
    }
    number(kD1, kText1, 0, " 07");
    // An empty literal is refused, yet its four operand bytes, ending in the length 0, are still
    // consumed.
    EXPECT_EQ(run(kernel::NUM_ADD, with_literal("")).error, kernel::ERR_BAD_NUMBER);
    EXPECT_EQ(operands_consumed(), 4);
    EXPECT_EQ(text_at(kText1, 3), " 07");
}

// Both addresses name the same descriptor. 12.50 + 12.50 = 25.00 and 25.00 * 25.00 = 625.00 come
// out only if both operands are read before the shared bytes change and no later write puts the
// old text back.
TEST_F(DecimalStatementTest, OperandsThatShareTheirBytesAreReadAsTheyStood) {
    number(kD1, kText1, 2, " 12.50");
    EXPECT_EQ(run(kernel::NUM_ADD, {0x00, 0x00, 0x1A, 0x00, 0x1A}).flags, 0);
    EXPECT_EQ(text_at(kText1, 6), " 25.00");
    EXPECT_EQ(run(kernel::NUM_MUL, {0x00, 0x00, 0x1A, 0x00, 0x1A}).flags, 0);
    EXPECT_EQ(text_at(kText1, 6), "625.00");
    EXPECT_EQ(run(kernel::NUM_SUB, {0x00, 0x00, 0x1A, 0x00, 0x1A}).flags, f::ZF);
    EXPECT_EQ(text_at(kText1, 6), "  0.00");
}

TEST_F(DecimalStatementTest, AnOperandThatWrapsAroundTheSegmentIsReadAndWrittenWhole) {
    // Operand 1 from FFFDh: three bytes at the segment's end, three from its start.
    number(kD1, 0xFFFD, 2, " 12.50");
    // The text is split into blank, 1, 2 at FFFDh to FFFFh and .50 at 0000h to 0002h, so both
    // reading and writing must wrap the address for each byte.
    EXPECT_EQ(run(kernel::NUM_ADD, with_literal("1.25")).flags, 0);
    EXPECT_EQ(text_at(0xFFFD, 6), " 13.75");
    EXPECT_EQ(run(kernel::NUM_SUB, with_literal("x")).error, kernel::ERR_BAD_NUMBER);
    EXPECT_EQ(text_at(0xFFFD, 6), " 13.75");
}

// A bad number is an answer here, not an error: valid text sets ZF, invalid text sets CF and SF.
// The text stays as it is, so four blanks with two decimals are accepted without becoming 0.00.
TEST_F(DecimalStatementTest, NumCheckJudgesACopy) {
    struct Case {
        const char* text;
        uint8_t decimals;
        bool valid;
    };
    const Case cases[] = {
        {"  12", 0, true},  {"12  ", 0, false}, {" 1,50", 2, false}, {" 1.50", 2, true},
        {"    ", 2, true},  {"-", 0, true},     {"12345678901234567890", 0, true},
        {"123456789012345678901", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        number(kD1, kText1, c.decimals, c.text);
        const Outcome o = run(kernel::NUM_CHECK, {0x07, 0x00, 0x1A});
        ASSERT_EQ(o.error, std::nullopt);
        EXPECT_EQ(o.flags, c.valid ? f::ZF : kNegative);
        EXPECT_EQ(text_at(kText1, std::string_view(c.text).size()), c.text);
        EXPECT_EQ(operands_consumed(), 3);
    }
}

}  // namespace
}  // namespace korvante::values
