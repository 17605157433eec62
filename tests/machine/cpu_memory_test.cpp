// Address wrap inside a segment and at 1 MB, string instructions (MOVSW above all, which
// the recorded cases leave out), REP loops across a segment's end and against the budget,
// and shift counts the 8086 does not mask.
#include "machine_fixture.h"

namespace korvante::machine::testing {
namespace {

class MemoryTest : public MachineTest {};

TEST_F(MemoryTest, WordAtSegmentEndAndPushAtZeroWrapInsideTheSegment) {
    // mov ax, [FFFFh]; push ax with SP = 0
    code({0xA1, 0xFF, 0xFF, 0x50, 0xF4});
    mem.write8(kData, 0xFFFF, 0x34);
    mem.write8(kData, 0x0000, 0x12);
    mem.write8(linear_address(kData, 0xFFFF) + 1, 0x99);  // the next linear byte: not used
    cpu.state.sp() = 0;
    EXPECT_EQ(cpu.run(10), StopReason::Halted);
    EXPECT_EQ(cpu.state.ax(), 0x1234);
    EXPECT_EQ(cpu.state.sp(), 0xFFFE);
    EXPECT_EQ(mem.read16(kStack, 0xFFFE), 0x1234);
}

TEST_F(MemoryTest, LinearAddressesWrapAtOneMegabyte) {
    // FFFF:0010 is linear 0; a word at FFFF:000F straddles FFFFFh and 00000h.
    cpu.state.ds() = 0xFFFF;
    code({0xA1, 0x0F, 0x00, 0xC6, 0x06, 0x10, 0x00, 0x77, 0xF4});  // mov ax,[000Fh]; mov byte [0010h],77h
    mem.write8(0xFFFFF, 0xCD);
    mem.write8(0x00000, 0xAB);
    EXPECT_EQ(cpu.run(10), StopReason::Halted);
    EXPECT_EQ(cpu.state.ax(), 0xABCD);
    EXPECT_EQ(mem.read8(0x00000), 0x77);
}

// The checked accessor gives a run of the array only where the bytes lie in one piece: up
// to the last byte of the segment and of the megabyte, never across either end.
TEST_F(MemoryTest, ARunIsContiguousOnlyInsideItsSegmentAndTheMegabyte) {
    struct Case {
        uint16_t segment, offset;
        std::size_t count;
        bool in_one_run;
    };
    const Case cases[] = {
        {0x1000, 0x0000, 0x10000, true},   // the whole segment
        {0x1000, 0xFFFF, 1, true},         // its last byte
        {0x1000, 0xFFFF, 2, false},        // a word that wraps to offset 0
        {0x1000, 0xFF06, 250, true},       // a block that ends on the segment's last byte
        {0x1000, 0xFF07, 250, false},      // one byte later it wraps
        {0xF000, 0xFFFF, 1, true},         // the megabyte's last byte
        {0xFFFF, 0x000F, 1, true},         // the same byte through another segment
        {0xFFFF, 0x000F, 2, false},        // on to linear 0
        {0xFFFF, 0x0010, 16, true},        // from linear 0
        {0x2000, 0x1234, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.segment << ":" << c.offset << " +" << c.count);
        uint8_t* run = mem.contiguous(c.segment, c.offset, c.count);
        EXPECT_EQ(run != nullptr, c.in_one_run);
        if (run) {
            EXPECT_EQ(run, mem.data() + linear_address(c.segment, c.offset));
        }
        const Memory& read_only = mem;
        EXPECT_EQ(read_only.contiguous(c.segment, c.offset, c.count), run);
    }
}

TEST_F(MemoryTest, Movsw) {
    struct Case {
        const char* what;
        bool down;
        uint8_t prefix;  // 0, or a REP / segment prefix
        uint16_t count;
    };
    const Case cases[] = {
        {"one word up", false, 0, 1},
        {"one word down", true, 0, 1},
        {"rep up", false, 0xF3, 3},
        {"rep down", true, 0xF3, 3},
        {"repne acts as rep", false, 0xF2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc = std::make_unique<Machine>();
        Cpu& fresh = pc->cpu;
        Memory& m = pc->memory;
        fresh.state.cs() = kCode;
        fresh.state.ds() = kData;
        fresh.state.es() = 0x0400;
        fresh.state.si() = 0x0010;
        fresh.state.di() = 0x0020;
        fresh.state.cx() = c.count;
        fresh.state.set_flag(flags::DF, c.down);
        uint16_t at = 0;
        if (c.prefix) m.write8(kCode, at++, c.prefix);
        m.write8(kCode, at++, 0xA5);
        for (uint16_t i = 0; i < 16; ++i) m.write8(kData, uint16_t(0x0008 + i), uint8_t(0xA0 + i));
        EXPECT_EQ(fresh.step(), StopReason::Budget);
        unsigned words = c.prefix ? c.count : 1;
        int step = c.down ? -2 : 2;
        for (unsigned w = 0; w < words; ++w) {
            uint16_t src = uint16_t(0x0010 + step * int(w));
            uint16_t dst = uint16_t(0x0020 + step * int(w));
            EXPECT_EQ(m.read16(0x0400, dst), m.read16(kData, src)) << w;
        }
        // Nothing beyond the last word moved.
        EXPECT_EQ(m.read16(0x0400, uint16_t(0x0020 + step * int(words))), 0);
        EXPECT_EQ(fresh.state.si(), uint16_t(0x0010 + step * int(words)));
        EXPECT_EQ(fresh.state.di(), uint16_t(0x0020 + step * int(words)));
        EXPECT_EQ(fresh.state.cx(), c.prefix ? 0 : c.count);
        EXPECT_EQ(fresh.state.ip, at);
        EXPECT_EQ(fresh.instructions(), words);
    }
}

TEST_F(MemoryTest, MovswWithSourceOverride) {
    code({0x26, 0xA5});  // movsw es:[si] -> es:[di]
    cpu.state.es() = 0x0400;
    cpu.state.si() = 0x0000;
    cpu.state.di() = 0x0100;
    mem.write16(0x0400, 0x0000, 0xCAFE);
    mem.write16(kData, 0x0000, 0x1111);
    cpu.step();
    EXPECT_EQ(mem.read16(0x0400, 0x0100), 0xCAFE);
}

TEST_F(MemoryTest, RepStringAcrossTheSegmentEndWrapsInsideIt) {
    // rep movsb from DS:FFFEh to ES:FFFDh, 4 bytes: both offsets wrap to 0000h of their own
    // segment, never into the next 64 KB.
    code({0xF3, 0xA4});
    cpu.state.es() = 0x0400;
    cpu.state.si() = 0xFFFE;
    cpu.state.di() = 0xFFFD;
    cpu.state.cx() = 4;
    const uint8_t source[] = {1, 2, 3, 4};
    const uint16_t from[] = {0xFFFE, 0xFFFF, 0x0000, 0x0001};
    for (int i = 0; i < 4; ++i) mem.write8(kData, from[i], source[i]);
    mem.write8(linear_address(kData, 0xFFFF) + 1, 0xEE);
    cpu.step();
    const uint16_t to[] = {0xFFFD, 0xFFFE, 0xFFFF, 0x0000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mem.read8(0x0400, to[i]), source[i]) << i;
    EXPECT_EQ(mem.read8(linear_address(0x0400, 0xFFFF) + 1), 0);
    EXPECT_EQ(cpu.state.si(), 0x0002);
    EXPECT_EQ(cpu.state.di(), 0x0001);

    // rep stosw with DI = FFFFh: each word straddles the segment end.
    cpu.state.ip = 0;
    code({0xF3, 0xAB});
    cpu.state.ax() = 0xBBAA;
    cpu.state.di() = 0xFFFF;
    cpu.state.cx() = 1;
    cpu.step();
    EXPECT_EQ(mem.read8(0x0400, 0xFFFF), 0xAA);
    EXPECT_EQ(mem.read8(0x0400, 0x0000), 0xBB);
}

TEST_F(MemoryTest, RepLoopPausesOnTheBudgetAndResumes) {
    // cs: rep movsb, 100 bytes, then hlt; the budget runs out part-way.
    code({0x2E, 0xF3, 0xA4, 0xF4});
    cpu.state.es() = 0x0400;
    cpu.state.si() = 0x1000;
    cpu.state.di() = 0x0000;
    cpu.state.cx() = 100;
    for (uint16_t i = 0; i < 100; ++i) mem.write8(kCode, uint16_t(0x1000 + i), uint8_t(i + 1));
    EXPECT_EQ(cpu.run(10), StopReason::Budget);
    EXPECT_EQ(cpu.instructions(), 10u);
    EXPECT_EQ(cpu.state.cx(), 90);
    EXPECT_EQ(cpu.state.ip, 0);  // back on the first prefix
    EXPECT_EQ(cpu.run(1000), StopReason::Halted);
    EXPECT_EQ(cpu.instructions(), 101u);
    EXPECT_EQ(cpu.state.cx(), 0);
    for (uint16_t i = 0; i < 100; ++i) ASSERT_EQ(mem.read8(0x0400, i), uint8_t(i + 1)) << i;
}

TEST_F(MemoryTest, RepCompareStopsOnMismatchAndStepRunsTheWholeLoop) {
    // repe cmpsb over "ABCX" / "ABCD" stops after the fourth byte, with ZF clear.
    code({0xF3, 0xA6});
    mem.write_text(kData, 0x0000, "ABCXYZ");
    mem.write_text(kData, 0x0100, "ABCDYZ");
    cpu.state.di() = 0x0100;
    cpu.state.cx() = 6;
    EXPECT_EQ(cpu.step(), StopReason::Budget);
    EXPECT_EQ(cpu.state.cx(), 2);
    EXPECT_EQ(cpu.state.si(), 4);
    EXPECT_FALSE(cpu.state.flag(flags::ZF));
    // repne scasb finds the 'Y' with CX = 0FFFFh counting down.
    cpu.state.ip = 0;
    code({0xF2, 0xAE});
    cpu.state.di() = 0x0000;
    cpu.state.cx() = 0xFFFF;
    cpu.state.set_al('Y');
    EXPECT_EQ(cpu.step(), StopReason::Budget);
    EXPECT_EQ(cpu.state.di(), 5);
    EXPECT_EQ(cpu.state.cx(), 0xFFFF - 5);
    EXPECT_TRUE(cpu.state.flag(flags::ZF));
}

TEST_F(MemoryTest, OverlappingForwardCopiesRepeatTheirFirstBytes) {
    // Destination one byte above the source. MOVSB carries the first byte all the way;
    // MOVSW reads each word whole before writing it, so the bytes come out in pairs.
    struct Case {
        uint8_t opcode;
        uint16_t count;
        uint8_t expected[7];
    };
    const Case cases[] = {
        {0xA4, 6, {1, 1, 1, 1, 1, 1, 1}},
        {0xA5, 3, {1, 1, 2, 2, 4, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.opcode));
        cpu.state.ip = 0;
        code({0xF3, c.opcode, 0xF4});
        for (uint16_t i = 0; i < 7; ++i) mem.write8(kData, uint16_t(0x200 + i), uint8_t(i + 1));
        cpu.state.si() = 0x200;
        cpu.state.di() = 0x201;
        cpu.state.cx() = c.count;
        EXPECT_EQ(cpu.run(1000), StopReason::Halted);
        for (uint16_t i = 0; i < 7; ++i)
            EXPECT_EQ(mem.read8(kData, uint16_t(0x200 + i)), c.expected[i]) << i;
        EXPECT_EQ(cpu.state.cx(), 0);
    }
}

// A REP loop run in one go must end exactly where the same loop run one iteration per
// run() call ends: registers, flags, memory and the instruction count.
TEST_F(MemoryTest, RepLoopInOneGoMatchesOneIterationAtATime) {
    struct Case {
        const char* what;
        uint8_t prefix, opcode;
        uint16_t cx, si, di;
        uint64_t expected_instructions;  // iterations, plus the HLT
    };
    const Case cases[] = {
        {"rep movsb", 0xF3, 0xA4, 40, 0x100, 0x400, 41},
        {"rep movsw", 0xF3, 0xA5, 40, 0x100, 0x400, 41},
        {"rep stosb", 0xF3, 0xAA, 40, 0x100, 0x400, 41},
        {"rep stosw up to the segment end", 0xF3, 0xAB, 40, 0x100, 0xFFB0, 41},
        {"repe cmpsb to the mismatch", 0xF3, 0xA6, 40, 0x100, 0x400, 12},
        {"repe cmpsw to the mismatch", 0xF3, 0xA7, 40, 0x100, 0x400, 7},
        {"repne cmpsb, all different", 0xF2, 0xA6, 40, 0x100, 0x600, 41},
        {"repne scasb to the match", 0xF2, 0xAE, 40, 0x100, 0x400, 12},
        {"repe scasw, no match at once", 0xF3, 0xAF, 40, 0x100, 0x600, 2},
        {"repne scasw to the match", 0xF2, 0xAF, 40, 0x100, 0x400, 7},
    };
    auto prepare = [](Machine& m, const Case& c) {
        Cpu& fresh = m.cpu;
        fresh.state.cs() = kCode;
        fresh.state.ss() = kStack;
        fresh.state.sp() = 0x1000;
        fresh.state.ds() = kData;
        fresh.state.es() = kData;
        fresh.state.cx() = c.cx;
        fresh.state.si() = c.si;
        fresh.state.di() = c.di;
        fresh.state.ax() = 0x0BAA;  // AL matches byte 10 of 400h, AX its word 5
        fresh.state.flags = uint16_t(flags::kFixedOn | flags::CF);
        // 100h: 0, 1, 2, ...; 400h: the same but AAh at byte 10; 600h: all FFh.
        for (uint16_t i = 0; i < 0x100; ++i) {
            m.memory.write8(kData, uint16_t(0x100 + i), uint8_t(i));
            m.memory.write8(kData, uint16_t(0x400 + i), uint8_t(i == 10 ? 0xAA : i));
            m.memory.write8(kData, uint16_t(0x600 + i), 0xFF);
        }
        m.memory.write8(kCode, 0, c.prefix);
        m.memory.write8(kCode, 1, c.opcode);
        m.memory.write8(kCode, 2, 0xF4);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto whole = std::make_unique<Machine>();
        auto stepped = std::make_unique<Machine>();
        prepare(*whole, c);
        prepare(*stepped, c);
        EXPECT_EQ(whole->cpu.run(1000), StopReason::Halted);
        StopReason stop = StopReason::Budget;
        for (int i = 0; i < 1000 && stop == StopReason::Budget; ++i) stop = stepped->cpu.run(1);
        EXPECT_EQ(stop, StopReason::Halted);
        EXPECT_EQ(whole->cpu.instructions(), c.expected_instructions);
        EXPECT_EQ(stepped->cpu.instructions(), c.expected_instructions);
        EXPECT_EQ(whole->cpu.state.regs, stepped->cpu.state.regs);
        EXPECT_EQ(whole->cpu.state.flags, stepped->cpu.state.flags);
        EXPECT_EQ(whole->cpu.state.ip, 3);
        for (uint32_t at = linear_address(kData, 0); at < linear_address(kData, 0) + 0x10000; ++at)
            ASSERT_EQ(whole->memory.read8(at), stepped->memory.read8(at)) << at;
    }
}

TEST_F(MemoryTest, ShiftCountsAreNotMasked) {
    struct Case {
        uint8_t modrm;  // D3 /r on AX
        uint16_t value;
        uint8_t count;
        uint16_t result;
        bool carry;
    };
    const Case cases[] = {
        {0xE0, 0x0001, 16, 0x0000, true},    // shl: the bit leaves on the 16th step
        {0xE0, 0x0001, 17, 0x0000, false},
        {0xE0, 0xFFFF, 255, 0x0000, false},
        {0xE8, 0x8000, 16, 0x0000, true},    // shr
        {0xF8, 0x8000, 200, 0xFFFF, true},   // sar keeps the sign
        {0xC0, 0x1234, 32, 0x1234, false},   // rol by twice the width
        {0xD0, 0x0000, 17, 0x0000, true},    // rcl: 17 steps bring the carry round
    };
    for (const Case& c : cases) {
        cpu.state.ip = 0;
        code({0xD3, c.modrm});
        cpu.state.ax() = c.value;
        cpu.state.set_cl(c.count);
        cpu.state.set_flag(flags::CF, c.modrm == 0xD0);
        cpu.step();
        EXPECT_EQ(cpu.state.ax(), c.result) << int(c.modrm) << " " << int(c.count);
        EXPECT_EQ(cpu.state.flag(flags::CF), c.carry) << int(c.modrm) << " " << int(c.count);
    }
}

}  // namespace
}  // namespace korvante::machine::testing
