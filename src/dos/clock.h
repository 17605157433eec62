#pragma once
// The time-of-day clock behind BIOS 1Ah and DOS 2Ch/2Dh, and the date of DOS 2Ah/2Bh.
//
// It counts BIOS ticks at the PC's rate (1,193,180 / 65,536 a second) from a set point:
// the tick count it was last given and the moment it was given. The host clock is never
// changed; setting the time only moves the set point. With a fixed start the moments come
// from the work the machine has done instead of the host clock, so that runs repeat.
// The date moves on by a day each time the count passes midnight, however the count is
// read (whoever takes the BIOS's rollover flag).

#include <chrono>
#include <cstdint>
#include <optional>

namespace korvante::machine {
class Cpu;
}

namespace korvante::dos {

class Clock {
public:
    // 1,573,040 ticks a day at the PC's rate.
    static constexpr uint32_t kTicksPerDay = 0x1800B0;
    // The 8253 timer's input clock; a BIOS tick is 65,536 of its counts.
    static constexpr uint64_t kTimerHz = 1'193'180;
    // Nominal speed of the emulated machine for the fixed clock.
    static constexpr uint64_t kFixedInstructionsPerSecond = 10'000'000;
    // Each reading of the fixed clock moves it on by one millisecond, so that a busy wait
    // on the clock that executes no instructions still ends.
    static constexpr uint64_t kFixedReadStepCounts = kTimerHz / 1000;

    // The date starts at start_date, or else with a fixed clock on 1 January 1980 (where
    // a PC without a battery clock starts), or else on the host's date.
    Clock(const machine::Cpu& cpu, std::optional<uint32_t> fixed_seconds,
          std::optional<std::chrono::year_month_day> start_date = std::nullopt);

    bool fixed() const { return fixed_; }

    // BIOS tick count since midnight, and the rollover flag the BIOS keeps: set when the
    // count passes midnight, cleared by take_midnight().
    uint32_t ticks();
    bool take_midnight();
    // Sets the tick count. A count of a day or more is kept as given and counts on without
    // rolling over, as the BIOS's exact comparison with the day's length does.
    void set_ticks(uint32_t ticks);

    std::chrono::sys_days date();
    void set_date(std::chrono::sys_days date);

    // How long until the tick count next moves on, at least a millisecond: until then
    // every reading of the clock gives what it gives now.
    std::chrono::milliseconds until_next_tick();

    // Lets time pass for a service that waits: sleeps in real time, or moves the fixed
    // clock on by the same amount.
    void sleep(std::chrono::milliseconds duration);

private:
    uint64_t moment_counts();  // timer counts of "now" on the clock's own time line
    uint64_t counts_now();     // of the day, passing midnight as often as it has come

    const machine::Cpu& cpu_;
    bool fixed_;
    uint64_t fixed_extra_counts_ = 0;  // read steps and sleeps of the fixed clock
    uint64_t set_moment_ = 0;          // moment_counts() when the count was last set
    uint64_t set_counts_ = 0;          // the tick count then, in timer counts
    bool set_beyond_day_ = false;
    bool midnight_ = false;
    std::chrono::sys_days date_;
};

}  // namespace korvante::dos
