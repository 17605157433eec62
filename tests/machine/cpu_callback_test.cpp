// Native callbacks: FE F8 lo hi is ours only in ROM, and a handler's changes, stop
// requests and exceptions come out of run() as the handler left them.
#include <stdexcept>

#include "machine/rom_stubs.h"
#include "machine_fixture.h"

namespace korvante::machine::testing {
namespace {

class CallbackTest : public MachineTest {};

TEST_F(CallbackTest, StubReachedThroughVectorRunsHandlerAndReturns) {
    RomStubs stubs(cpu);
    uint16_t seen_ip = 0;
    FarPtr stub = stubs.add(
        [&](Cpu& c) {
            seen_ip = c.state.ip;
            c.state.ax() = 0x1234;
            c.state.set_flag(flags::CF, true);
        },
        RomStubs::Exit::RetfKeep2);
    set_vector(0x21, stub.segment, stub.offset);
    code({0xCD, 0x21, 0xF4});  // int 21h; hlt
    EXPECT_EQ(cpu.run(100), StopReason::Halted);
    EXPECT_EQ(seen_ip, uint16_t(stub.offset + 4));  // past the four callback bytes
    EXPECT_EQ(cpu.state.ax(), 0x1234);
    EXPECT_TRUE(cpu.state.flag(flags::CF));  // RETF 2 keeps the handler's flags
    EXPECT_EQ(cpu.state.cs(), kCode);
    EXPECT_EQ(cpu.state.ip, 3);
    EXPECT_EQ(cpu.state.sp(), 0x1000);
}

TEST_F(CallbackTest, RequestStopEndsRunAfterTheCallback) {
    RomStubs stubs(cpu);
    FarPtr stub = stubs.add([](Cpu& c) { c.request_stop(); }, RomStubs::Exit::Iret);
    set_vector(0x64, stub.segment, stub.offset);
    code({0xCD, 0x64, 0x40, 0xF4});  // int 64h; inc ax; hlt
    EXPECT_EQ(cpu.run(100), StopReason::Requested);
    EXPECT_EQ(cpu.state.cs(), RomStubs::kSegment);
    EXPECT_EQ(cpu.state.ip, uint16_t(stub.offset + 4));
    EXPECT_EQ(cpu.instructions(), 2u);
    // The request was consumed: the next run goes on through the IRET.
    EXPECT_EQ(cpu.run(100), StopReason::Halted);
    EXPECT_EQ(cpu.state.ax(), 1);
}

TEST_F(CallbackTest, ExceptionLeavesRunWithStateAsHandlerLeftIt) {
    RomStubs stubs(cpu);
    FarPtr stub = stubs.add(
        [](Cpu& c) {
            c.state.bx() = 0xBEEF;
            throw std::runtime_error("handler failed");
        },
        RomStubs::Exit::Iret);
    set_vector(0x10, stub.segment, stub.offset);
    code({0xCD, 0x10});
    EXPECT_THROW(cpu.run(100), std::runtime_error);
    EXPECT_EQ(cpu.state.bx(), 0xBEEF);
    EXPECT_EQ(cpu.state.cs(), RomStubs::kSegment);
    EXPECT_EQ(cpu.state.ip, uint16_t(stub.offset + 4));
    EXPECT_EQ(cpu.instructions(), 2u);
    // The machine is still usable: it carries on with the stub's IRET.
    place(kCode, 2, {0xF4});
    EXPECT_EQ(cpu.run(100), StopReason::Halted);
    EXPECT_EQ(cpu.state.cs(), kCode);
    EXPECT_EQ(cpu.state.ip, 3);
}

TEST_F(CallbackTest, HandlerMayAddCallbacksWhileRunning) {
    RomStubs stubs(cpu, 0x0100);
    int calls = 0;
    FarPtr stub = stubs.add(
        [&](Cpu& c) {
            ++calls;
            for (int i = 0; i < 100; ++i) c.add_callback([](Cpu&) {});
        },
        RomStubs::Exit::Iret);
    set_vector(0x20, stub.segment, stub.offset);
    code({0xCD, 0x20, 0xF4});
    EXPECT_EQ(cpu.run(100), StopReason::Halted);
    EXPECT_EQ(calls, 1);
}

TEST_F(CallbackTest, HandlerMayRunNestedCodeAndTheOuterBudgetHolds) {
    // The handler calls a routine at 0500:0000 (mov cx, 7; hlt) through a nested run and
    // puts the registers back; the caller then runs a REP loop that must still pause on
    // the outer budget.
    place(0x0500, 0, {0xB9, 0x07, 0x00, 0xF4});
    RomStubs stubs(cpu);
    FarPtr stub = stubs.add(
        [&](Cpu& c) {
            CpuState saved = c.state;
            c.state.cs() = 0x0500;
            c.state.ip = 0;
            EXPECT_EQ(c.run(1000), StopReason::Halted);
            uint16_t cx = c.state.cx();
            c.state = saved;
            c.state.cx() = uint16_t(cx * 10);  // 70
        },
        RomStubs::Exit::Iret);
    set_vector(0x30, stub.segment, stub.offset);
    code({0xCD, 0x30, 0xF3, 0xAA, 0xF4});  // int 30h; rep stosb; hlt
    EXPECT_EQ(cpu.run(20), StopReason::Budget);
    // int, callback, mov, hlt, iret: 5; then 15 iterations of the 70.
    EXPECT_EQ(cpu.state.cx(), 70 - 15);
    EXPECT_EQ(cpu.state.ip, 2);
    EXPECT_EQ(cpu.run(1000), StopReason::Halted);
    EXPECT_EQ(cpu.state.cx(), 0);
}

TEST_F(CallbackTest, CallbackFormOutsideRomFaults) {
    int calls = 0;
    cpu.add_callback([&](Cpu&) { ++calls; });
    // In RAM just below ROM, and wrapping round to linear 0 from segment FFFFh.
    struct Place {
        uint16_t segment, offset;
    };
    for (Place at : {Place{kCode, 0}, Place{0xEFFF, 0x000F}, Place{0xFFFF, 0x0010}}) {
        cpu.state.cs() = at.segment;
        cpu.state.ip = at.offset;
        code({0xFE, 0xF8, 0x00, 0x00});
        uint64_t before = cpu.instructions();
        EXPECT_EQ(cpu.run(10), StopReason::Fault) << at.segment;
        EXPECT_EQ(cpu.state.ip, at.offset);
        EXPECT_EQ(cpu.instructions(), before);
        EXPECT_EQ(cpu.fault().cs, at.segment);
        EXPECT_EQ(cpu.fault().bytes[0], 0xFE);
        EXPECT_EQ(cpu.fault().bytes[1], 0xF8);
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(CallbackTest, UnknownCallbackNumberInRomFaults) {
    cpu.state.cs() = 0xF000;
    cpu.state.ip = 0x0200;
    code({0xFE, 0xF8, 0x07, 0x00});
    EXPECT_EQ(cpu.run(10), StopReason::Fault);
    EXPECT_EQ(cpu.state.ip, 0x0200);
    EXPECT_NE(cpu.fault().describe().find("callback"), std::string::npos);
}

}  // namespace
}  // namespace korvante::machine::testing
