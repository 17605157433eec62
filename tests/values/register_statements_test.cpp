// The register statements 80h-9Fh and text_to_word.

#include "values/register_statements.h"

#include <string>
#include <vector>

#include "machine/cpu.h"
#include "support/service_fixture.h"
#include "values/operand_resolver.h"
#include "values/text_to_word.h"
#include "values/var_descriptor.h"

namespace korvante::values {
namespace {

using testing::RuntimeTest;
namespace f = machine::flags;

constexpr uint16_t kDesc = 0x1A10;  // operand bytes 10h 1Ah
constexpr uint16_t kText = 0x2200;
// Marks a flag the row does not pin down. The one row that uses it has it in all three columns, so
// testing zf alone is enough to skip the checks.
constexpr int kAny = -1;

using RegisterStatementTest = RuntimeTest;

TEST_F(RegisterStatementTest, ArithmeticWithARegisterOrALiteralSource) {
    // Results are the low 16 bits: 5 - 7 gives 65534 with CF and SF set, and 300 * 256 = 76800
    // gives 76800 - 65536 = 11264 with CF still clear, so a product that overflows is not
    // reported. 87h sets the flags of the difference but leaves the destination alone. 8Ah drops
    // the remainder: 100 / 7 gives 14, and 7 / 8 gives 0 with ZF set.
    const struct {
        uint8_t opcode;
        uint16_t rd, source;
        uint16_t result;
        int zf, cf, sf;
    } cases[] = {
        {0x81, 100, 7, 7, kAny, kAny, kAny},
        {0x84, 100, 7, 107, 0, 0, 0},
        {0x86, 100, 7, 93, 0, 0, 0},
        {0x87, 100, 7, 100, 0, 0, 0},
        {0x88, 100, 7, 700, 0, 0, 0},
        {0x8A, 100, 7, 14, 0, 0, 0},
        {0x86, 5, 7, 65534, 0, 1, 1},
        {0x87, 0x8000, 7, 0x8000, 0, 0, 0},
        {0x87, 7, 7, 7, 1, 0, 0},
        {0x87, 7, 8, 7, 0, 1, 1},
        {0x84, 0xFFFF, 1, 0, 1, 1, 0},
        {0x84, 0x7FFF, 1, 0x8000, 0, 0, 1},
        {0x88, 300, 256, 11264, 0, 0, 0},
        {0x88, 0x100, 0x100, 0, 1, 0, 0},
        {0x88, 0x4000, 3, 0xC000, 0, 0, 1},
        {0x8A, 7, 8, 0, 1, 0, 0},
        {0x8A, 0xFFFF, 1, 0xFFFF, 0, 0, 1},
    };
    for (const auto& c : cases) {
        for (bool literal : {false, true}) {
            SCOPED_TRACE(std::to_string(c.opcode) + (literal ? " literal" : " register"));
            set_register(1, c.rd);
            set_register(2, c.source);
            // The high nibble of the operand byte names the destination and the low nibble the
            // source. Source nibble Fh means that a literal word follows, low byte first, so this
            // form takes three bytes instead of one.
            const std::vector<uint8_t> ops =
                literal ? std::vector<uint8_t>{0x1F, uint8_t(c.source), uint8_t(c.source >> 8)}
                        : std::vector<uint8_t>{0x12};
            const auto r = call(register_arithmetic, c.opcode, ops);
            EXPECT_EQ(operands_consumed(), literal ? 3 : 1);
            EXPECT_EQ(reg(1), c.result);
            EXPECT_EQ(reg(2), c.source);
            EXPECT_EQ(r.form, kernel::ReturnForm::Flags);
            if (c.zf != kAny) {
                EXPECT_EQ((r.flags & f::ZF) != 0, c.zf == 1) << "ZF";
                EXPECT_EQ((r.flags & f::CF) != 0, c.cf == 1) << "CF";
                EXPECT_EQ((r.flags & f::SF) != 0, c.sf == 1) << "SF";
            }
        }
    }
}

TEST_F(RegisterStatementTest, OneRegisterOnBothSides) {
    set_register(3, 21);
    // Source and destination are both R3, so the sum must use the old value twice: 21 + 21 = 42.
    call(register_arithmetic, 0x84, {0x33});
    EXPECT_EQ(reg(3), 42);
    // R15 is a destination; as a source its nibble means a literal.
    call(register_arithmetic, 0x81, {0xFF, 0x34, 0x12});
    EXPECT_EQ(reg(15), 0x1234);
}

TEST_F(RegisterStatementTest, DivisionByZeroLeavesTheRegister) {
    set_register(1, 100);
    set_register(2, 0);
    // The divisor is rejected before the destination is written, whether it comes from a register
    // or from a literal, so R1 keeps its 100.
    EXPECT_EQ(error_of(register_arithmetic, 0x8A, {0x12}), kernel::ERR_DIVIDE_BY_ZERO);
    EXPECT_EQ(error_of(register_arithmetic, 0x8A, {0x1F, 0, 0}), kernel::ERR_DIVIDE_BY_ZERO);
    EXPECT_EQ(reg(1), 100);
}

TEST_F(RegisterStatementTest, UndefinedArithmeticCodesAreRefusedAfterTheirOperands) {
    // These are the ten codes of 80h-8Fh that the arithmetic table above does not use.
    for (int opcode : {0x80, 0x82, 0x83, 0x85, 0x89, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F}) {
        SCOPED_TRACE(opcode);
        set_register(1, 5);
        EXPECT_EQ(error_of(register_arithmetic, uint8_t(opcode), {0x12}), kernel::ERR_BAD_OPCODE);
        // The operand is read before the opcode is rejected, so the error leaves the read position
        // behind a complete operand: one byte for a register, three for a literal.
        EXPECT_EQ(operands_consumed(), 1);
        EXPECT_EQ(error_of(register_arithmetic, uint8_t(opcode), {0x1F, 9, 0}),
                  kernel::ERR_BAD_OPCODE);
        EXPECT_EQ(operands_consumed(), 3);
        EXPECT_EQ(reg(1), 5);
    }
}

TEST_F(RegisterStatementTest, FromTextReadsDigitsUpToTheSeparator) {
    // The expected values follow from adding the low four bits of each character to ten times the
    // running value. A blank counts as 0, so "12  " gives 1200; 'a' and 'b' count as 1 and 2. With
    // ',' as the separator, '.' (2Eh) counts as 14: 1 * 10 + 14 = 24, then 247, then 2475. A minus
    // sign adds nothing, and 65536 wraps to 0.
    const struct {
        const char* text;
        char separator;
        uint16_t value;
    } cases[] = {
        {"  -123", '.', 123}, {"12  ", '.', 1200}, {"1.75", '.', 1},  {"65536", '.', 0},
        {"  ab", '.', 12},    {"1,75", ',', 1},    {"1.75", ',', 2475}, {".5", '.', 0},
        {"65535", '.', 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        rt().set_data8(kernel::cell::kDecimalSeparator, uint8_t(c.separator));
        descriptor(kDesc, 0x00, kText, uint8_t(std::string(c.text).size()));
        put_text(kText, c.text);
        set_register(4, 0xFFFF);
        // Operand byte 40h names R4 as the destination and, with a low nibble of 0, no index
        // register; the descriptor's address follows, low byte first.
        call(register_load, 0x90, {0x40, 0x10, 0x1A});
        EXPECT_EQ(operands_consumed(), 3);
        EXPECT_EQ(reg(4), c.value);
        const ResolvedOperand variable = resolve_operand(rt(), kDesc, 0);
        // The function called directly must agree with the statement on the same variable.
        EXPECT_EQ(text_to_word(rt(), variable), c.value);
    }
}

TEST_F(RegisterStatementTest, EveryLoadCodeButTheTwoOthersReadsText) {
    descriptor(kDesc, 0x00, kText, 3);
    put_text(kText, "512");
    for (int opcode = 0x90; opcode <= 0x9F; ++opcode) {
        // 92h writes a register out as text and 94h loads an address; both have tests of their own
        // below.
        if (opcode == 0x92 || opcode == 0x94) continue;
        SCOPED_TRACE(opcode);
        // Cleared on each pass, since the 512 left by the previous opcode would hide a load that
        // does nothing.
        set_register(1, 0);
        call(register_load, uint8_t(opcode), {0x10, 0x10, 0x1A});
        EXPECT_EQ(reg(1), 512);
    }
}

TEST_F(RegisterStatementTest, ToTextWritesAPositiveIntegerFillingTheVariable) {
    // The number is right-aligned with leading blanks, and digits that do not fit are lost on the
    // left: 65535 in three places gives "535". 1000 in three places leaves "000", whose leading
    // zeros turn to blanks, so "  0" remains.
    const struct {
        uint16_t value;
        uint8_t length;
        const char* text;
    } cases[] = {
        {987, 6, "   987"}, {0, 6, "     0"}, {5, 1, "5"},         {65535, 3, "535"},
        {1000, 3, "  0"},   {65535, 5, "65535"}, {42, 25, "                       42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        descriptor(kDesc, DESC_NUMERIC, kText, c.length);
        // The '!' just behind the variable shows whether the write runs past its length.
        put_text(kText, std::string(c.length, 'x') + "!");
        set_register(2, c.value);
        const auto r = call(register_load, 0x92, {0x20, 0x10, 0x1A});
        EXPECT_EQ(operands_consumed(), 3);
        EXPECT_EQ(text_at(kText, c.length + 1u), std::string(c.text) + "!");
        // The flags do not depend on the value: ZF is set and CF and SF are clear for 987 as well
        // as for 0.
        EXPECT_EQ(r.flags & (f::ZF | f::CF | f::SF), f::ZF);
    }
}

TEST_F(RegisterStatementTest, ToTextRefusesDecimalsAndMarksAScreenVariable) {
    descriptor(kDesc, DESC_NUMERIC | 2, kText, 6);
    put_text(kText, "  1.00");
    set_register(2, 7);
    // A variable with two decimals is refused before its text is touched, so "  1.00" must
    // survive.
    EXPECT_EQ(error_of(register_load, 0x92, {0x20, 0x10, 0x1A}), kernel::ERR_BAD_NUMBER);
    EXPECT_EQ(text_at(kText, 6), "  1.00");

    rt().shared.screen_base = 0x3000;
    screen_descriptor(kDesc, 0x00, 5, 2, 3);
    rt().set_data8(kernel::cell::kScreenDirty, 0);
    call(register_load, 0x92, {0x20, 0x10, 0x1A});
    EXPECT_EQ(text_at(0x3000 + 165, 3), "  7");
    EXPECT_EQ(rt().data8(kernel::cell::kScreenDirty), 0xFF);
}

TEST_F(RegisterStatementTest, AddressIsWhatTheResolverGives) {
    rt().shared.screen_base = 0x3000;
    set_register(3, 2);
    descriptor(kDesc, 0x00, kText, 3);
    // Operand byte 13h means destination R1 and index register R3, whose 2 is added to the text's
    // address.
    call(register_load, 0x94, {0x13, 0x10, 0x1A});
    EXPECT_EQ(reg(1), kText + 2);
    screen_descriptor(kDesc, 0x00, 5, 2, 3);
    call(register_load, 0x94, {0x10, 0x10, 0x1A});
    EXPECT_EQ(reg(1), 0x3000 + 165);
    // Index register R15: no literal form here.
    set_register(15, 0x0107);
    call(register_load, 0x94, {0x1F, 0x10, 0x1A});
    EXPECT_EQ(reg(1), 0x3000 + 566);
}

TEST_F(RegisterStatementTest, AnEmptyVariableIsRefused) {
    descriptor(kDesc, 0x00, kText, 0);
    set_register(1, 9);
    // 94h is refused too, although it asks only for the address and never for the text.
    for (int opcode : {0x90, 0x94, 0x9F}) {
        EXPECT_EQ(error_of(register_load, uint8_t(opcode), {0x10, 0x10, 0x1A}),
                  kernel::ERR_EMPTY_VARIABLE);
        EXPECT_EQ(reg(1), 9);
    }
}

}  // namespace
}  // namespace korvante::values
