#pragma once
// A progress bar on standard error for work that takes more than a second. It is drawn
// only on a terminal, so scripts and logs see nothing of it, and it wipes its line when
// the work is done.

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace korvante::indextool {

using SteadyClock = std::chrono::steady_clock;

// Where a bar goes and how time is read; tests give their own clock.
struct ProgressOutput {
    std::ostream* stream = nullptr;
    bool terminal = false;
    std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
};

class Progress {
public:
    static constexpr auto kQuietTime = std::chrono::seconds(1);
    static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

    Progress(const ProgressOutput& output, std::string label, uint64_t total);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(uint64_t done);
    void finish();

private:
    void draw(uint64_t done);

    const ProgressOutput& output_;
    std::string label_;
    uint64_t total_;
    SteadyClock::time_point start_;
    SteadyClock::time_point last_draw_{};
    bool drawn_ = false;
    std::size_t line_length_ = 0;
};

}  // namespace korvante::indextool
