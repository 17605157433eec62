#include "dos/clock.h"

#include <algorithm>
#include <ctime>
#include <thread>

#include "machine/cpu.h"

namespace korvante::dos {

namespace {

constexpr uint64_t kCountsPerTick = 65536;
// This is 2,560 counts (about 2 ms) short of 86,400 seconds of the timer, so a host time at the
// very end of the day can exceed it; host_now() wraps such a value.
constexpr uint64_t kCountsPerDay = uint64_t(Clock::kTicksPerDay) * kCountsPerTick;
constexpr uint64_t kNanosPerSecond = 1'000'000'000;

// Whole seconds and a remainder keep the products inside 64 bits.
uint64_t counts_from(uint64_t whole, uint64_t part, uint64_t per_whole) {
    // 1.5 s in nanoseconds is 1 and 500,000,000, giving 1,193,180 + 596,590 = 1,789,770 counts.
    return whole * Clock::kTimerHz + part * Clock::kTimerHz / per_whole;
}

uint64_t host_monotonic_counts() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return counts_from(uint64_t(ts.tv_sec), uint64_t(ts.tv_nsec), kNanosPerSecond);
}

// The host's local date and time of day, taken at one moment.
struct HostNow {
    std::chrono::sys_days date;
    uint64_t of_day_counts = 0;
};

HostNow host_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t seconds = ts.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    const uint64_t of_day = uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 +
                            uint64_t(local.tm_sec % 60);
    namespace chrono = std::chrono;
    const chrono::year_month_day date(chrono::year(local.tm_year + 1900),
                                      chrono::month(unsigned(local.tm_mon + 1)),
                                      chrono::day(unsigned(local.tm_mday)));
    return {chrono::sys_days(date),
            counts_from(of_day, uint64_t(ts.tv_nsec), kNanosPerSecond) % kCountsPerDay};
}

constexpr std::chrono::year_month_day kFixedClockDate{std::chrono::year(1980), std::chrono::January,
                                                     std::chrono::day(1)};

}  // namespace

Clock::Clock(const machine::Cpu& cpu, std::optional<uint32_t> fixed_seconds,
             std::optional<std::chrono::year_month_day> start_date)
    : cpu_(cpu), fixed_(fixed_seconds.has_value()) {
    if (fixed_) {
        // The clock starts on the first tick of the second, so that the DOS time read at
        // once is the time given (the tick count derived from it would round it down).
        const uint64_t counts = (uint64_t(*fixed_seconds) % 86400) * kTimerHz;
        // For 1 s, 1,193,180 counts are 18.2 ticks and become 19, which is 1.04 s; 18 ticks would
        // read as 0.99 s.
        set_counts_ = (counts + kCountsPerTick - 1) / kCountsPerTick * kCountsPerTick;
        set_moment_ = moment_counts();
        date_ = std::chrono::sys_days(start_date.value_or(kFixedClockDate));
    } else {
        const HostNow now = host_now();
        set_counts_ = now.of_day_counts;
        set_moment_ = moment_counts();
        date_ = start_date ? std::chrono::sys_days(*start_date) : now.date;
    }
}

uint64_t Clock::moment_counts() {
    if (!fixed_) return host_monotonic_counts();
    const uint64_t done = cpu_.instructions();
    // 25,000,000 instructions split into 2 and 5,000,000, which makes 2.5 s or 2,982,950 counts.
    return counts_from(done / kFixedInstructionsPerSecond, done % kFixedInstructionsPerSecond,
                       kFixedInstructionsPerSecond) +
           fixed_extra_counts_;
}

uint64_t Clock::counts_now() {
    const uint64_t now = moment_counts();
    uint64_t counts = set_counts_ + (now - set_moment_);
    // A count set at or beyond a day's length skips this, so neither date nor flag moves.
    if (!set_beyond_day_ && counts >= kCountsPerDay) {
        date_ += std::chrono::days(counts / kCountsPerDay);
        counts %= kCountsPerDay;
        // Moving the set point to the remainder keeps the same midnight from being counted again
        // at the next reading. Several days passed at once all go into the date but raise one
        // flag.
        set_counts_ = counts;
        set_moment_ = now;
        midnight_ = true;
    }
    return counts;
}

uint32_t Clock::ticks() {
    // The step is 1,193 counts, so about 55 readings alone advance the tick count by one.
    if (fixed_) fixed_extra_counts_ += kFixedReadStepCounts;
    return uint32_t(counts_now() / kCountsPerTick);
}

std::chrono::sys_days Clock::date() {
    (void)counts_now();  // a midnight passed since the last reading turns the date
    return date_;
}

void Clock::set_date(std::chrono::sys_days date) {
    (void)counts_now();  // a midnight that has passed belongs to the old date
    date_ = date;
}

bool Clock::take_midnight() {
    const bool was = midnight_;
    midnight_ = false;
    return was;
}

void Clock::set_ticks(uint32_t ticks) {
    set_moment_ = moment_counts();
    set_counts_ = uint64_t(ticks) * kCountsPerTick;
    set_beyond_day_ = ticks >= kTicksPerDay;
    // A rollover not yet taken is dropped with the old count.
    midnight_ = false;
}

std::chrono::milliseconds Clock::until_next_tick() {
    const uint64_t left = kCountsPerTick - counts_now() % kCountsPerTick;
    const auto ms = int64_t((left * 1000 + kTimerHz - 1) / kTimerHz);
    return std::chrono::milliseconds(std::max<int64_t>(ms, 1));
}

void Clock::sleep(std::chrono::milliseconds duration) {
    // Stops a negative duration from becoming a huge unsigned one below.
    if (duration.count() <= 0) return;
    if (fixed_) {
        const auto ms = uint64_t(duration.count());
        fixed_extra_counts_ += counts_from(ms / 1000, ms % 1000, 1000);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

}  // namespace korvante::dos
