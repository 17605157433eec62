#pragma once
// Tells a program that polls an empty keyboard and does nothing else apart from one that
// polls while it works, so that the first can wait for input instead of spinning a core
// and the second runs at full speed.
//
// A poll that finds no key is idle when, since the previous one, the program ran no more
// than a handful of instructions and made no call into the host besides this poll and
// readings of the clock (a loop that waits for a key or a time); any other run-time
// service or DOS or BIOS function is work. After a run of idle polls each further idle
// poll may wait briefly for a key. Any work between two polls, or a key, ends the run, so
// a program that works between its polls never waits.

#include <cstdint>

#include "machine/cpu.h"

namespace korvante::dos {

class KeyboardIdle {
public:
    // A loop that compares the key and jumps back needs a few instructions; a loop that
    // does something needs more, or calls the host.
    static constexpr uint64_t kIdleInstructions = 64;
    // Idle polls in a row before the first wait.
    static constexpr uint32_t kIdleRun = 64;

    explicit KeyboardIdle(const machine::Cpu& cpu) : cpu_(cpu) {}

    // A poll found no key: whether it may wait for one. `clock_reads` counts the readings
    // of the clock so far.
    bool empty_poll(uint64_t clock_reads) {
        const uint64_t instructions = cpu_.instructions();
        const uint64_t callbacks = cpu_.callbacks_run();
        // The poll's own call into the host is the one callback an idle loop makes besides
        // those that read the clock.
        const bool idle = instructions - instructions_ <= kIdleInstructions &&
                          callbacks - callbacks_ <= 1 + (clock_reads - clock_reads_);
        instructions_ = instructions;
        callbacks_ = callbacks;
        clock_reads_ = clock_reads;
        run_ = idle ? (run_ < kIdleRun ? run_ + 1 : run_) : 0;
        return run_ >= kIdleRun;
    }
    // A poll found a key: the program has something to do.
    void key_found() { run_ = 0; }

private:
    const machine::Cpu& cpu_;
    uint64_t instructions_ = 0;
    uint64_t callbacks_ = 0;
    uint64_t clock_reads_ = 0;
    uint32_t run_ = 0;
};

}  // namespace korvante::dos
