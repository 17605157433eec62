// Instructions the shared single-step cases leave out besides MOVSW and POP CS: MOV r/m
// with an immediate (C6h/C7h), POP r/m (8Fh) and WAIT (9Bh).

#include "machine_fixture.h"

namespace korvante::machine::testing {
namespace {

class FormsOutsideCasesTest : public MachineTest {};

TEST_F(FormsOutsideCasesTest, MoveImmediateToMemoryAndRegisters) {
    cpu.state.bx() = 0x0010;
    cpu.state.si() = 0x0003;
    code({0xC6, 0x06, 0x34, 0x12, 0xAB,              // mov byte [1234h], 0ABh
          0xC7, 0x47, 0x02, 0x78, 0x56,              // mov word [bx+2], 5678h
          0x26, 0xC7, 0x80, 0x00, 0x01, 0xEF, 0xBE,  // mov word es:[bx+si+100h], 0BEEFh
          0xC6, 0xC4, 0x5A,                          // mov ah, 5Ah (register form)
          0xC7, 0xC1, 0x22, 0x11,                    // mov cx, 1122h
          0xC7, 0x06, 0xFF, 0xFF, 0x33, 0x44});      // mov word [0FFFFh]: wraps in DS
    cpu.state.es() = 0x0400;
    const uint16_t flags_before = cpu.state.flags;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(cpu.step(), StopReason::Budget) << i;
    EXPECT_EQ(mem.read8(kData, 0x1234), 0xAB);
    EXPECT_EQ(mem.read16(kData, 0x0012), 0x5678);
    EXPECT_EQ(mem.read16(0x0400, 0x0113), 0xBEEF);
    EXPECT_EQ(cpu.state.ah(), 0x5A);
    EXPECT_EQ(cpu.state.cx(), 0x1122);
    EXPECT_EQ(mem.read8(kData, 0xFFFF), 0x33);
    EXPECT_EQ(mem.read8(kData, 0x0000), 0x44);
    EXPECT_EQ(cpu.state.ip, 30);
    EXPECT_EQ(cpu.state.flags, flags_before);
}

TEST_F(FormsOutsideCasesTest, PopToMemoryAndRegister) {
    cpu.state.sp() = 0x0FFC;
    mem.write16(kStack, 0x0FFC, 0x1357);
    mem.write16(kStack, 0x0FFE, 0x2468);
    cpu.state.bp() = 0x0020;
    code({0x8F, 0x46, 0x04,    // pop word [bp+4]: BP addresses the stack segment
          0x8F, 0xC2});        // pop dx
    ASSERT_EQ(cpu.step(), StopReason::Budget);
    ASSERT_EQ(cpu.step(), StopReason::Budget);
    EXPECT_EQ(mem.read16(kStack, 0x0024), 0x1357);
    EXPECT_EQ(cpu.state.dx(), 0x2468);
    EXPECT_EQ(cpu.state.sp(), 0x1000);
    EXPECT_EQ(cpu.state.ip, 5);
}

TEST_F(FormsOutsideCasesTest, WaitDoesNothingButMoveOn) {
    const CpuState before = cpu.state;
    code({0x9B});
    ASSERT_EQ(cpu.step(), StopReason::Budget);
    EXPECT_EQ(cpu.state.ip, 1);
    EXPECT_EQ(cpu.state.regs, before.regs);
    EXPECT_EQ(cpu.state.flags, before.flags);
}

}  // namespace
}  // namespace korvante::machine::testing
