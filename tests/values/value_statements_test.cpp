/*
 * Checks how value_statement reads and records its operands, and which error wins when several
 * apply. The fixture lays out two ordinary variables and an empty one; a test passes raw operand
 * bytes and then looks at the recorded operands, the number of bytes consumed, the error code or
 * the texts. The records stay in the value state after the statement ends, which is what lets the
 * tests read them.
 */
#include "values/value_statements.h"

#include "support/service_fixture.h"
#include "values/number_text.h"
#include "values/value_operands.h"
#include "values/value_state.h"
#include "values/var_descriptor.h"

namespace korvante::values {
namespace {

using testing::RuntimeTest;

constexpr uint16_t kEmpty = 0x1A08;

class ValueFrameTest : public RuntimeTest {
protected:
    ValueFrameTest() {
        rt().shared.screen_base = 0x3000;
        descriptor(kD1, 0x00, kText1, 4);
        descriptor(kD2, 0x00, kText2, 3);
        descriptor(kEmpty, 0x00, 0x2400, 0);
        put_text(kText1, "  12");
        put_text(kText2, "  7");
    }
    // Returns the error code, or nothing when the statement succeeds. Tests that look only at the
    // recorded operands ignore the result.
    std::optional<uint8_t> value(uint8_t opcode, std::initializer_list<uint8_t> operands) {
        return error_of(value_statement, opcode, operands);
    }
};

TEST_F(ValueFrameTest, RecordsTwoVariablesWithTheirIndexRegisters) {
    set_register(2, 0x10);
    set_register(3, 0x20);
    descriptor(kD2, DESC_NUMERIC | 1, kText2, 3);
    // In 23h the high nibble gives operand 1 the index register R2 and the low nibble gives
    // operand 2 R3, so the addresses move by 10h and 20h.
    value(0x61, {0x23, 0x00, 0x1A, 0x04, 0x1A});
    EXPECT_EQ(operands_consumed(), 5);
    const ValueState& v = value_state(rt());
    EXPECT_EQ(v.operand1.address, kText1 + 0x10);
    EXPECT_EQ(v.operand1.length, 4);
    EXPECT_FALSE(v.operand1.in_code);
    EXPECT_EQ(v.operand2.address, kText2 + 0x20);
    EXPECT_EQ(v.operand2.length, 3);
    EXPECT_EQ(v.operand2.decimals, 1);
    // The type flags keep the decimal count in their low bits: 40h for numeric plus 1.
    EXPECT_EQ(v.operand2.type_flags, 0x41);
    EXPECT_FALSE(v.operand2.in_code);
}

TEST_F(ValueFrameTest, LiteralSecondOperandLiesInTheCodeAndIsSkipped) {
    value(0x60, {0x0F, 0x00, 0x1A, 3, 'X', 'Y', 'Z', 0x3A});
    // One index byte, two descriptor bytes, the length byte and three characters make 7; the 3Ah
    // behind them belongs to what follows.
    EXPECT_EQ(operands_consumed(), 7);
    const OperandRecord& lit = value_state(rt()).operand2;
    EXPECT_TRUE(lit.in_code);
    EXPECT_EQ(lit.address, testing::kCallAt + 4);
    EXPECT_EQ(lit.length, 3);
    // A literal has no descriptor to take a decimal count from, so its record holds this marker
    // instead.
    EXPECT_EQ(lit.decimals, kDecimalsFromText);
    EXPECT_EQ(lit.type_flags, 0);
}

TEST_F(ValueFrameTest, OneOperandCodesReadOnlyTheirOwnOperand) {
    value(0x70, {0x00, 0x00, 0x1A, 0x99});
    EXPECT_EQ(operands_consumed(), 3);
    // Unlisted: rejected after resolving, whatever its text holds.
    put_text(kText1, "abcd");
    // "abcd" is no number, yet the error is the bad opcode: unlike unlisted two-operand codes,
    // this one does not check the text. An empty variable is still reported first, since resolving
    // comes before the opcode is judged.
    EXPECT_EQ(value(0x7E, {0x00, 0x00, 0x1A}), kernel::ERR_BAD_OPCODE);
    EXPECT_EQ(value(0x7E, {0x00, 0x08, 0x1A}), kernel::ERR_EMPTY_VARIABLE);
    EXPECT_EQ(text_at(kText1, 4), "abcd");
}

TEST_F(ValueFrameTest, EmptyVariableInEitherPositionComesFirst) {
    EXPECT_EQ(value(0x60, {0x00, 0x08, 0x1A, 0x04, 0x1A}), kernel::ERR_EMPTY_VARIABLE);
    EXPECT_EQ(value(0x60, {0x00, 0x00, 0x1A, 0x08, 0x1A}), kernel::ERR_EMPTY_VARIABLE);
    // 02h is an unlisted code, and even there the empty variable is reported instead of the
    // opcode.
    EXPECT_EQ(value(0x02, {0x00, 0x00, 0x1A, 0x08, 0x1A}), kernel::ERR_EMPTY_VARIABLE);
}

TEST_F(ValueFrameTest, OnlyAStatementThatWritesOperandOneMarksTheScreen) {
    screen_descriptor(kD1, 0x00, 5, 2, 4);
    // 60h and 71h store into operand 1; the other three only read it or are refused. The
    // one-operand codes ignore the literal bytes behind their descriptor.
    for (auto [opcode, dirty] : {std::pair<uint8_t, uint8_t>{0x60, 0xFF}, {0x61, 0x00},
                                 {0x71, 0xFF}, {0x70, 0x00}, {0x05, 0x00}}) {
        rt().set_data8(kernel::cell::kScreenDirty, 0);
        // Restored on each pass because 60h and 71h change the text.
        put_text(0x3000 + 165, "  12");
        value(opcode, {0x0F, 0x00, 0x1A, 1, '1'});
        EXPECT_EQ(rt().data8(kernel::cell::kScreenDirty), dirty) << int(opcode);
    }
    // Operand 2 is never a write target.
    screen_descriptor(kD2, 0x00, 0, 0, 3);
    descriptor(kD1, 0x00, kText1, 4);
    rt().set_data8(kernel::cell::kScreenDirty, 0);
    value(0x60, {0x00, 0x00, 0x1A, 0x04, 0x1A});
    EXPECT_EQ(rt().data8(kernel::cell::kScreenDirty), 0);
}

TEST_F(ValueFrameTest, UnlistedTwoOperandCodesCheckBothNumbersFirst) {
    struct Case {
        const char* what;
        const char* text1;
        const char* text2;
        std::initializer_list<uint8_t> operands;
        uint8_t error;
    };
    // Both operands must parse as numbers before the opcode itself is rejected, so ERR_BAD_OPCODE
    // here proves that the two texts were accepted. "3.25" passes as a literal; "3-" and an empty
    // literal do not.
    const Case cases[] = {
        {"two numbers", "  12", "  7", {0x00, 0x00, 0x1A, 0x04, 0x1A}, kernel::ERR_BAD_OPCODE},
        {"bad first", "1x  ", "  7", {0x00, 0x00, 0x1A, 0x04, 0x1A}, kernel::ERR_BAD_NUMBER},
        {"bad second", "  12", "7 7", {0x00, 0x00, 0x1A, 0x04, 0x1A}, kernel::ERR_BAD_NUMBER},
        {"literal with decimals", " -12", "  7", {0x0F, 0x00, 0x1A, 4, '3', '.', '2', '5'},
         kernel::ERR_BAD_OPCODE},
        {"bad literal", "  12", "  7", {0x0F, 0x00, 0x1A, 2, '3', '-'}, kernel::ERR_BAD_NUMBER},
        {"empty literal", "  12", "  7", {0x0F, 0x00, 0x1A, 0}, kernel::ERR_BAD_NUMBER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(kText1, c.text1);
        put_text(kText2, c.text2);
        try {
            call(value_statement, 0x02, c.operands);
            ADD_FAILURE() << "returned";
        } catch (const kernel::RuntimeError& e) {
            EXPECT_EQ(e.code, c.error);
        }
        // A statement that does nothing leaves its operands as they were.
        EXPECT_EQ(text_at(kText1, 4), c.text1);
        EXPECT_EQ(text_at(kText2, 3), c.text2);
    }
}

}  // namespace
}  // namespace korvante::values
