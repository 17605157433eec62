// Interrupts, the divide error, HLT, port I/O, POP CS and the fault report for forms the
// 8086 does not define.
#include <string>
#include <vector>

#include "machine_fixture.h"

namespace korvante::machine::testing {
namespace {

class ControlTest : public MachineTest {};

TEST_F(ControlTest, IntAndIretGoThroughTheVectorTable) {
    // The handler at 0500:0000: mov ax, 4242h; iret
    place(0x0500, 0, {0xB8, 0x42, 0x42, 0xCF});
    set_vector(0x21, 0x0500, 0x0000);
    cpu.state.flags = uint16_t(flags::kFixedOn | flags::IF | flags::CF);
    code({0xCD, 0x21, 0xF4});
    ASSERT_EQ(cpu.step(), StopReason::Budget);
    EXPECT_EQ(cpu.state.cs(), 0x0500);
    EXPECT_EQ(cpu.state.ip, 0);
    EXPECT_FALSE(cpu.state.flag(flags::IF));
    EXPECT_EQ(cpu.state.sp(), 0x0FFA);
    EXPECT_EQ(mem.read16(kStack, 0x0FFA), 2);      // IP after the INT
    EXPECT_EQ(mem.read16(kStack, 0x0FFC), kCode);  // CS
    EXPECT_EQ(mem.read16(kStack, 0x0FFE), flags::kFixedOn | flags::IF | flags::CF);
    EXPECT_EQ(cpu.run(10), StopReason::Halted);
    EXPECT_EQ(cpu.state.ax(), 0x4242);
    EXPECT_TRUE(cpu.state.flag(flags::IF));  // IRET restored the caller's flags
    EXPECT_EQ(cpu.state.sp(), 0x1000);
    EXPECT_EQ(cpu.state.ip, 3);
}

// Whatever the flags word holds in bits 1, 3, 5 and 12-15, every instruction that stores it
// (PUSHF, INT, LAHF) shows those bits as the 8086 reads them, and every one that loads it
// (POPF, IRET, SAHF) leaves them so.
TEST_F(ControlTest, TheFlagsImageAlwaysHasItsFixedBits) {
    enum class Seen { Pushed, Flags, Ah };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t flags_before;
        uint16_t stacked;  // the flags word on the stack for POPF and IRET
        uint16_t ax;
        Seen seen;
        uint16_t expected;
    };
    const Case cases[] = {
        {"pushf", {0x9C}, 0x0FFF, 0, 0, Seen::Pushed, 0xFFD7},
        {"pushf, fixed bits clear", {0x9C}, 0x0029, 0, 0, Seen::Pushed, 0xF003},
        {"int 21h", {0xCD, 0x21}, 0x0029, 0, 0, Seen::Pushed, 0xF003},
        {"lahf", {0x9F}, 0x00FF, 0, 0, Seen::Ah, 0x00D7},
        {"popf", {0x9D}, flags::kFixedOn, 0x0FFF, 0, Seen::Flags, 0xFFD7},
        {"iret", {0xCF}, flags::kFixedOn, 0x0028, 0, Seen::Flags, 0xF002},
        {"sahf", {0x9E}, 0x0000, 0, 0xFF00, Seen::Flags, 0xF0D7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc = std::make_unique<Machine>();
        Cpu& fresh = pc->cpu;
        fresh.state.cs() = kCode;
        fresh.state.ss() = kStack;
        fresh.state.ax() = c.ax;
        fresh.state.flags = c.flags_before;
        // POPF finds the word at SP; IRET finds IP and CS below it.
        fresh.state.sp() = c.bytes[0] == 0xCF ? 0x0FFA : c.bytes[0] == 0x9D ? 0x0FFE : 0x1000;
        pc->memory.write16(kStack, 0x0FFA, 0x0010);
        pc->memory.write16(kStack, 0x0FFC, kCode);
        pc->memory.write16(kStack, 0x0FFE, c.stacked);
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            pc->memory.write8(kCode, uint16_t(i), c.bytes[i]);
        ASSERT_EQ(fresh.step(), StopReason::Budget);
        switch (c.seen) {
        case Seen::Pushed: EXPECT_EQ(pc->memory.read16(kStack, 0x0FFE), c.expected); break;
        case Seen::Flags: EXPECT_EQ(fresh.state.flags, c.expected); break;
        case Seen::Ah: EXPECT_EQ(fresh.state.ah(), c.expected); break;
        }
    }
}

TEST_F(ControlTest, IntoInterruptsOnlyOnOverflow) {
    set_vector(4, 0x0500, 0x0010);
    code({0xCE});
    cpu.step();
    EXPECT_EQ(cpu.state.ip, 1);
    cpu.state.ip = 0;
    cpu.state.set_flag(flags::OF, true);
    cpu.step();
    EXPECT_EQ(cpu.state.cs(), 0x0500);
    EXPECT_EQ(cpu.state.ip, 0x0010);
}

// A divide error pushes the address after the whole instruction and enters vector 0. An
// unsigned divide's error pushes SF, ZF and PF of the high half minus the divisor (AAM's
// high half is zero); where that is not known (IDIV) the pushed flags are not checked.
TEST_F(ControlTest, DivideErrors) {
    constexpr int kUnchecked = -1;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t ax, dx, bx;
        bool faults;
        int pushed_szp;  // SF, ZF and PF of the pushed flags
    };
    const Case cases[] = {
        {"div bl by zero", {0xF6, 0xF3}, 0x0010, 0, 0, true, 0x44},
        {"div bl by zero, AH 95h", {0xF6, 0xF3}, 0x9556, 0, 0, true, 0x84},
        {"div bl quotient too big", {0xF6, 0xF3}, 0x0200, 0, 0x0002, true, 0x44},
        {"div bl, AH AFh over 52h", {0xF6, 0xF3}, 0xAFD4, 0, 0x0052, true, 0x00},
        {"div word [bx+1234h] by zero", {0xF7, 0xB7, 0x34, 0x12}, 1, 0, 0, true, 0x44},
        {"div bx, DX C004h over 3A4Dh", {0xF7, 0xF3}, 0x3A4D, 0xC004, 0x3A4D, true, 0x84},
        {"idiv bl gives -128", {0xF6, 0xFB}, uint16_t(-256), 0, 2, true, kUnchecked},
        {"idiv bl gives -127", {0xF6, 0xFB}, uint16_t(-254), 0, 2, false, kUnchecked},
        {"idiv bl gives 127", {0xF6, 0xFB}, 254, 0, 2, false, kUnchecked},
        {"idiv bl gives 128", {0xF6, 0xFB}, 256, 0, 2, true, kUnchecked},
        {"idiv bx gives -32768", {0xF7, 0xFB}, 0x0000, 0xFFFF, 2, true, kUnchecked},
        {"idiv bx, most negative by -1", {0xF7, 0xFB}, 0x0000, 0x8000, 0xFFFF, true, kUnchecked},
        {"idiv bx gives -32767", {0xF7, 0xFB}, 0x0002, 0xFFFF, 0xFFFE, false, kUnchecked},
        {"aam 0", {0xD4, 0x00}, 0x0025, 0, 0, true, 0x44},
        {"aam 0, AL ECh", {0xD4, 0x00}, 0x00EC, 0, 0, true, 0x44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc = std::make_unique<Machine>();
        Cpu& fresh = pc->cpu;
        fresh.state.cs() = kCode;
        fresh.state.ss() = kStack;
        fresh.state.sp() = 0x1000;
        fresh.state.ds() = kData;
        fresh.state.ax() = c.ax;
        fresh.state.dx() = c.dx;
        fresh.state.bx() = c.bx;
        // SF, ZF and PF set before the divide, so that a flag left alone shows.
        fresh.state.flags = uint16_t(flags::kFixedOn | flags::SF | flags::ZF | flags::PF);
        pc->memory.write16(0, 0, 0x0040);
        pc->memory.write16(0, 2, 0x0600);
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            pc->memory.write8(kCode, uint16_t(i), c.bytes[i]);
        EXPECT_EQ(fresh.step(), StopReason::Budget);
        if (c.faults) {
            EXPECT_EQ(fresh.state.cs(), 0x0600);
            EXPECT_EQ(fresh.state.ip, 0x0040);
            EXPECT_EQ(pc->memory.read16(kStack, 0x0FFA), c.bytes.size());
            EXPECT_EQ(pc->memory.read16(kStack, 0x0FFC), kCode);
            if (c.pushed_szp != kUnchecked) {
                EXPECT_EQ(pc->memory.read8(kStack, 0x0FFE) & 0xC4, c.pushed_szp);
            }
        } else {
            EXPECT_EQ(fresh.state.cs(), kCode);
            EXPECT_EQ(fresh.state.ip, c.bytes.size());
        }
    }
}

TEST_F(ControlTest, IdivResultsAndTheRepNegation) {
    // idiv bl with AX = -7, BL = 2: quotient -3, remainder -1; under REP the quotient is
    // negated, as on the 8086.
    code({0xF6, 0xFB});
    cpu.state.ax() = uint16_t(-7);
    cpu.state.bx() = 2;
    cpu.step();
    EXPECT_EQ(cpu.state.al(), uint8_t(-3));
    EXPECT_EQ(cpu.state.ah(), uint8_t(-1));
    cpu.state.ip = 0;
    code({0xF3, 0xF6, 0xFB});
    cpu.state.ax() = uint16_t(-7);
    cpu.step();
    EXPECT_EQ(cpu.state.al(), 3);
    EXPECT_EQ(cpu.state.ah(), uint8_t(-1));
}

TEST_F(ControlTest, HltStopsWithIpAfterIt) {
    code({0x90, 0xF4, 0x90});
    EXPECT_EQ(cpu.run(100), StopReason::Halted);
    EXPECT_EQ(cpu.state.ip, 2);
    EXPECT_EQ(cpu.instructions(), 2u);
}

TEST_F(ControlTest, RunReturnsAfterItsBudget) {
    code({0xEB, 0xFE});  // jmp $
    EXPECT_EQ(cpu.run(1000), StopReason::Budget);
    EXPECT_EQ(cpu.instructions(), 1000u);
    EXPECT_EQ(cpu.run(0), StopReason::Budget);
    EXPECT_EQ(cpu.instructions(), 1000u);
}

TEST_F(ControlTest, PortIo) {
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    for (uint16_t port : {uint16_t(0x0060), uint16_t(0x0061), uint16_t(0x03D4), uint16_t(0x03D5)}) {
        pc->ports.attach(
            port, [](uint16_t p) { return uint8_t(p + 1); },
            [&](uint16_t p, uint8_t v) { writes.emplace_back(p, v); });
    }
    code({
        0xE4, 0x60,        // in al, 60h
        0x88, 0xC3,        // mov bl, al
        0xE5, 0x60,        // in ax, 60h: ports 60h then 61h
        0x89, 0xC1,        // mov cx, ax
        0xBA, 0xD4, 0x03,  // mov dx, 3D4h
        0xB8, 0x0E, 0x4F,  // mov ax, 4F0Eh
        0xEF,              // out dx, ax: 0Eh to 3D4h, then 4Fh to 3D5h
        0xE6, 0x61,        // out 61h, al
        0xEC,              // in al, dx
        0xBA, 0x00, 0x80,  // mov dx, 8000h
        0xED,              // in ax, dx: nothing there
        0xEE,              // out dx, al: ignored
        0xF4,
    });
    ASSERT_EQ(cpu.run(100), StopReason::Halted);
    EXPECT_EQ(cpu.state.bl(), 0x61);
    EXPECT_EQ(cpu.state.cx(), 0x6261);
    EXPECT_EQ(cpu.state.ax(), 0xFFFF);
    using W = std::pair<uint16_t, uint8_t>;
    EXPECT_EQ(writes, (std::vector<W>{{0x03D4, 0x0E}, {0x03D5, 0x4F}, {0x0061, 0x0E}}));
}

TEST_F(ControlTest, PopCsLoadsCodeSegment) {
    place(0x0700, 0x0001, {0xF4});
    cpu.state.sp() = 0x0FFE;
    mem.write16(kStack, 0x0FFE, 0x0700);
    code({0x0F});  // pop cs: execution goes on at the new CS with IP 0001h
    EXPECT_EQ(cpu.run(10), StopReason::Halted);
    EXPECT_EQ(cpu.state.cs(), 0x0700);
    EXPECT_EQ(cpu.state.ip, 2);
    EXPECT_EQ(cpu.state.sp(), 0x1000);
}

TEST_F(ControlTest, FormsThe8086DoesNotDefineFault) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {{0x8F, 0xC8}, "undefined opcode"},              // 8F /1
        {{0x2E, 0x8F, 0x56, 0x02}, "undefined opcode"},  // 8F /2 with a prefix
        {{0xC6, 0xC8, 0x00}, "undefined opcode"},        // C6 /1
        {{0xC7, 0xF8, 0x00, 0x00}, "undefined opcode"},  // C7 /7
        {{0xFE, 0xD0}, "undefined opcode"},              // FE /2
        {{0xFE, 0x3F}, "undefined opcode"},              // FE /7 on memory
        {{0xFF, 0xD8}, "far call through a register"},
        {{0xFF, 0xE8}, "far jump through a register"},
        {{0x8D, 0xC0}, "LEA with a register operand"},
        {{0xC4, 0xC0}, "far pointer load with a register operand"},
        {std::vector<uint8_t>(20, 0x26), "too many prefixes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        cpu.state.cs() = 0x1234;
        cpu.state.ip = 0x0100;
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            mem.write8(0x1234, uint16_t(0x0100 + i), c.bytes[i]);
        CpuState before = cpu.state;
        uint64_t count = cpu.instructions();
        EXPECT_EQ(cpu.run(10), StopReason::Fault);
        EXPECT_EQ(cpu.state.ip, 0x0100);
        EXPECT_EQ(cpu.state.regs, before.regs);
        EXPECT_EQ(cpu.instructions(), count);
        const CpuFault& f = cpu.fault();
        EXPECT_EQ(f.cs, 0x1234);
        EXPECT_EQ(f.ip, 0x0100);
        EXPECT_EQ(f.bytes[0], c.bytes[0]);
        EXPECT_EQ(f.bytes[1], c.bytes[1]);
        std::string text = f.describe();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find("at 1234:0100"), std::string::npos) << text;
        // A second run meets the same instruction and reports it again.
        EXPECT_EQ(cpu.run(10), StopReason::Fault);
    }
    EXPECT_EQ(cpu.fault().describe(),
              "too many prefixes 26 26 26 26 26 26 at 1234:0100");
}

TEST_F(ControlTest, EscapeOpcodesSkipTheirOperand) {
    code({0xD8, 0x06, 0x34, 0x12,  // esc with a direct address
          0xDF, 0xC0,              // esc with a register operand
          0xDB, 0x47, 0x05,        // esc with an 8-bit displacement
          0xF4});
    EXPECT_EQ(cpu.run(10), StopReason::Halted);
    EXPECT_EQ(cpu.state.ip, 10);
}

}  // namespace
}  // namespace korvante::machine::testing
