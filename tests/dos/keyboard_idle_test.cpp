// Polls of an empty keyboard: a program that does nothing else is let wait for input, one
// that works between its polls never is.
#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

class KeyboardIdleTest : public DosTest {
protected:
    // Runs the loop at 3000:0000 for about this many instructions; the waits end the
    // CPU's slices, so it takes many runs.
    void run_loop(const std::vector<uint8_t>& code, uint64_t instructions) {
        load(code);
        auto& m = machine();
        const uint64_t end = m.cpu.instructions() + instructions;
        while (m.cpu.instructions() < end) {
            ++slices;
            ASSERT_NE(m.cpu.run(end - m.cpu.instructions()), machine::StopReason::Fault);
        }
    }
    int slices = 0;
};

TEST_F(KeyboardIdleTest, OnlyAProgramThatDoesNothingButPollWaits) {
    const struct {
        const char* what;
        std::vector<uint8_t> code;
        bool waits;
    } cases[] = {
        // MOV AH,06h; MOV DL,FFh; INT 21h; JZ back
        {"DOS 06h", {0xB4, 0x06, 0xB2, 0xFF, 0xCD, 0x21, 0x74, 0xF8}, true},
        // MOV AH,0Bh; INT 21h; CMP AL,0; JZ back
        {"DOS 0Bh", {0xB4, 0x0B, 0xCD, 0x21, 0x3C, 0x00, 0x74, 0xF8}, true},
        // MOV AH,01h; INT 16h; JZ back
        {"BIOS 16h/01h", {0xB4, 0x01, 0xCD, 0x16, 0x74, 0xFA}, true},
        // MOV CX,100; LOOP $; then the DOS 06h poll
        {"a hundred instructions of work between polls",
         {0xB9, 0x64, 0x00, 0xE2, 0xFE, 0xB4, 0x06, 0xB2, 0xFF, 0xCD, 0x21, 0x74, 0xF3}, false},
        // A loop that waits for a key or a time: the clock read between polls is no work.
        // MOV AH,2Ch; INT 21h (the time); then the DOS 06h poll
        {"DOS 2Ch between polls",
         {0xB4, 0x2C, 0xCD, 0x21, 0xB4, 0x06, 0xB2, 0xFF, 0xCD, 0x21, 0x74, 0xF4}, true},
        // MOV AH,00h; INT 1Ah (the tick count); then the DOS 06h poll
        {"BIOS 1Ah between polls",
         {0xB4, 0x00, 0xCD, 0x1A, 0xB4, 0x06, 0xB2, 0xFF, 0xCD, 0x21, 0x74, 0xF4}, true},
        // MOV AH,19h; INT 21h (the current drive); then the DOS 06h poll
        {"another call into DOS between polls",
         {0xB4, 0x19, 0xCD, 0x21, 0xB4, 0x06, 0xB2, 0xFF, 0xCD, 0x21, 0x74, 0xF4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int waits = console.idle_waits;
        slices = 0;
        run_loop(c.code, 100'000);
        if (c.waits) {
            // Every poll after the first run of them, and each wait hands the slice back.
            EXPECT_GT(console.idle_waits - waits, 5'000);
            EXPECT_GE(slices, console.idle_waits - waits);
        } else {
            EXPECT_EQ(console.idle_waits, waits);
            EXPECT_EQ(slices, 1);
        }
    }
}

TEST_F(KeyboardIdleTest, AKeyEndsTheRunOfIdlePolls) {
    // MOV AH,06h; MOV DL,FFh; INT 21h; JZ back; then the same again after the key.
    const std::vector<uint8_t> loop = {0xB4, 0x06, 0xB2, 0xFF, 0xCD, 0x21, 0x74, 0xF8, 0xEB, 0xF6};
    run_loop(loop, 1'000);
    const int waits = console.idle_waits;
    EXPECT_GT(waits, 0);
    console.type("k");
    // After the key, a run of idle polls (some six instructions each) starts again.
    run_loop(loop, 200);
    EXPECT_EQ(console.idle_waits, waits);
    run_loop(loop, 1'000);
    EXPECT_GT(console.idle_waits, waits);
}

// The fixed clock follows the work done; a poll's wait counts as time, so that a loop
// waiting for a key or a time sees the time pass, the same in every run.
TEST_F(KeyboardIdleTest, WaitsMoveTheFixedClockOn) {
    settings.fixed_clock_seconds = 0;
    const uint32_t before = dos().bios().ticks();
    run_loop({0xB4, 0x06, 0xB2, 0xFF, 0xCD, 0x21, 0x74, 0xF8}, 100'000);
    const uint32_t ticks = dos().bios().ticks() - before;
    // 10 ms a wait; 18.2 ticks a second.
    const double expected = console.idle_waits * 0.010 * 18.2065;
    EXPECT_GT(console.idle_waits, 10'000);
    EXPECT_GE(ticks, uint32_t(expected));
    EXPECT_LE(ticks, uint32_t(expected * 1.2) + 2);
}

TEST_F(KeyboardIdleTest, AZeroWaitNeverWaits) {
    settings.idle_wait = std::chrono::milliseconds(0);
    run_loop({0xB4, 0x06, 0xB2, 0xFF, 0xCD, 0x21, 0x74, 0xF8}, 100'000);
    EXPECT_EQ(console.idle_waits, 0);
    EXPECT_EQ(slices, 1);
}

}  // namespace
}  // namespace korvante::dos::testing
