/*
 * Checks length_statement, which sets or reads the length byte in a variable's descriptor. Each
 * test prepares a descriptor, runs the statement with raw operand bytes and then looks at the
 * descriptor, the registers or the error code.
 */
#include "values/length_statements.h"

#include "support/service_fixture.h"

namespace korvante::values {
namespace {

using testing::RuntimeTest;

constexpr uint16_t kDesc = 0x1A10;  // operand bytes 10h 1Ah

class LengthTest : public RuntimeTest {
protected:
    LengthTest() { descriptor(kDesc, 0x80, 0x0000, 0); }
    // The length follows a type byte and a 16-bit field, hence offset 3.
    uint8_t length() { return rt().data8(kDesc + 3); }
    std::optional<uint8_t> run(uint8_t opcode, std::initializer_list<uint8_t> operands) {
        return error_of(length_statement, opcode, operands);
    }
};

// The length is a single byte, so 256 is refused and the old 3 stays. Register 4 starts as FFFFh
// to show that reading replaces its high byte too.
TEST_F(LengthTest, SetAndGetThroughRegisters) {
    set_register(2, 3);
    EXPECT_EQ(run(0xA0, {0x10, 0x1A, 0x02}), std::nullopt);
    EXPECT_EQ(length(), 3);
    EXPECT_EQ(operands_consumed(), 3);

    set_register(4, 0xFFFF);
    EXPECT_EQ(run(0xA1, {0x10, 0x1A, 0x04}), std::nullopt);
    EXPECT_EQ(reg(4), 3);

    set_register(2, 256);
    EXPECT_EQ(run(0xA0, {0x10, 0x1A, 0x02}), kernel::ERR_LENGTH_RANGE);
    EXPECT_EQ(length(), 3);

    set_register(2, 255);
    EXPECT_EQ(run(0xA0, {0x10, 0x1A, 0x02}), std::nullopt);
    EXPECT_EQ(length(), 255);
}

// With 0Fh as the register byte, the next byte is the new length. The descriptor starts at 9 each
// time, so the 7 must come from this run.
TEST_F(LengthTest, LiteralSetsTheLengthWhateverTheOpcode) {
    for (uint8_t opcode : std::initializer_list<uint8_t>{0xA0, 0xA5, 0xAF}) {
        descriptor(kDesc, 0x00, 0x2200, 9);
        EXPECT_EQ(run(opcode, {0x10, 0x1A, 0x0F, 7}), std::nullopt);
        EXPECT_EQ(length(), 7) << int(opcode);
        EXPECT_EQ(operands_consumed(), 4);
    }
}

TEST_F(LengthTest, WorksOnTheDescriptorWithoutResolvingIt) {
    // An empty screen variable: no 35h, no screen refresh asked for, no other byte moved.
    rt().set_data8(kernel::cell::kScreenDirty, 0);
    EXPECT_EQ(run(0xA3, {0x10, 0x1A, 0x05}), std::nullopt);
    EXPECT_EQ(reg(5), 0);
    EXPECT_EQ(run(0xA0, {0x10, 0x1A, 0x0F, 0}), std::nullopt);
    EXPECT_EQ(rt().data8(kernel::cell::kScreenDirty), 0);
    EXPECT_EQ(rt().data8(kDesc), 0x80);
    EXPECT_EQ(rt().data16(kDesc + 1), 0x0000);
}

}  // namespace
}  // namespace korvante::values
