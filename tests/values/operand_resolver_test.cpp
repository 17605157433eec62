#include "values/operand_resolver.h"

#include "support/service_fixture.h"
#include "values/register_table.h"
#include "values/value_state.h"
#include "values/var_descriptor.h"

namespace korvante::values {
namespace {

using testing::RuntimeTest;

constexpr uint16_t kBase = 0x2000;  // screen_base
constexpr uint16_t kDesc = 0x1A00;

class ResolverTest : public RuntimeTest {
protected:
    // Opcode 60h is one of those that refuse an empty variable, so a test that sets no opcode of
    // its own runs under that rule.
    ResolverTest() {
        rt().shared.screen_base = kBase;
        rt().gate.current_opcode = 0x60;
    }
};

TEST_F(ResolverTest, AddressesFromDescriptorAndIndexRegister) {
    struct Case {
        const char* what;
        bool screen;
        uint16_t data_offset;  // screen: column | row << 8
        uint8_t index;
        uint16_t register_value;
        uint16_t expected;
    };
    // A screen row is 80 cells, so row 2, column 5 gives 2 * 80 + 5 = 165. With 0107h in the
    // register, row 7 replaces row 2 and the column becomes 5 + 1 = 6, which gives 566. FFFEh + 3
    // keeps only its low 16 bits, 0001h.
    const Case cases[] = {
        {"screen column 5 row 2", true, 0x0205, 0, 0, kBase + 165},
        {"screen, register low byte is the row, high byte adds to the column", true, 0x0205,
         4, 0x0107, kBase + 566},
        {"ordinary plus index", false, 0x2200, 3, 3, 0x2203},
        {"ordinary wraps in the segment", false, 0xFFFE, 3, 3, 0x0001},
        {"index nibble 0 ignores R0", false, 0x2200, 0, 0, 0x2200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        descriptor(kDesc, c.screen ? 0x80 : 0x00, c.data_offset, 9);
        // R0 is nonzero so that taking index nibble 0 for R0 would change the address.
        set_register(0, 0x0055);
        if (c.index != 0) set_register(c.index, c.register_value);
        ResolvedOperand r = resolve_operand(rt(), kDesc, c.index);
        EXPECT_EQ(r.address, c.expected);
        EXPECT_EQ(r.length, 9);
    }
}

TEST_F(ResolverTest, ReportsTypeAndDecimals) {
    descriptor(kDesc, DESC_NUMERIC | 0x02, 0x2200, 6);
    ResolvedOperand r = resolve_operand(rt(), kDesc, 0);
    EXPECT_EQ(r.type_flags, 0x42);
    EXPECT_EQ(r.decimals, 2);
    EXPECT_FALSE(r.decimals_zero);
    descriptor(kDesc, DESC_NUMERIC, 0x2200, 6);
    EXPECT_TRUE(resolve_operand(rt(), kDesc, 0).decimals_zero);
}

TEST_F(ResolverTest, EmptyVariableRefusedExceptByPollKeyAndStatementsFromE0) {
    descriptor(kDesc, 0x00, 0x2200, 0);
    // C2h is refused and its neighbour C3h, in the loop below, is accepted, which fixes that edge
    // exactly.
    for (uint8_t opcode : std::initializer_list<uint8_t>{0x01, 0x60, 0x71, 0xA0, 0xC1, 0xC2}) {
        rt().gate.current_opcode = opcode;
        try {
            resolve_operand(rt(), kDesc, 0);
            ADD_FAILURE() << "opcode " << int(opcode) << " accepted an empty variable";
        } catch (const kernel::RuntimeError& e) {
            EXPECT_EQ(e.code, kernel::ERR_EMPTY_VARIABLE);
        }
    }
    for (uint8_t opcode : std::initializer_list<uint8_t>{0xC3, 0xE0, 0xE8, 0xF4, 0xFF}) {
        rt().gate.current_opcode = opcode;
        EXPECT_EQ(resolve_operand(rt(), kDesc, 0).address, 0x2200) << int(opcode);
    }
}

TEST_F(ResolverTest, OnlyAWrittenScreenVariableMarksTheScreen) {
    struct Case {
        bool screen;
        bool written;
        uint8_t dirty;
    };
    for (Case c : {Case{true, true, 0xFF}, Case{true, false, 0x00}, Case{false, true, 0x00}}) {
        rt().set_data8(kernel::cell::kScreenDirty, 0);
        descriptor(kDesc, c.screen ? 0x80 : 0x00, 0x0001, 3);
        if (c.written)
            resolve_write_target(rt(), kDesc, 0);
        else
            resolve_operand(rt(), kDesc, 0);
        EXPECT_EQ(rt().data8(kernel::cell::kScreenDirty), c.dirty);
        EXPECT_FALSE(value_state(rt()).write_target_flag);
    }
}

TEST_F(ResolverTest, WriteFlagDropsEvenWhenTheResolutionFails) {
    descriptor(kDesc, 0x80, 0x0001, 0);
    EXPECT_THROW(resolve_write_target(rt(), kDesc, 0), kernel::RuntimeError);
    EXPECT_FALSE(value_state(rt()).write_target_flag);
}

TEST_F(ResolverTest, RegistersFollowTheTablePointer) {
    // Register n is the word at table + 2n, so R3 lies at +6, and R15 of a table at 4000h lies at
    // 401Eh.
    set_register(3, 0x1234);
    EXPECT_EQ(register_ref(rt(), 3).address, testing::kRegisters + 6);
    EXPECT_EQ(register_ref(rt(), 3).low_byte, 0x34);

    rt().set_data16(kernel::cell::kRegisterTablePtr, 0x4000);
    // The qualifier is needed because the fixture's own set_register hides the namespace function
    // inside a test body.
    values::set_register(rt(), 15, 0xBEEF);
    EXPECT_EQ(rt().data16(0x401E), 0xBEEF);
    EXPECT_EQ(register_value(rt(), 15), 0xBEEF);
    EXPECT_EQ(register_ref(rt(), 15).address, 0x401E);
}

}  // namespace
}  // namespace korvante::values
