#pragma once
// Splits the printer output into print jobs: a job ends when the program has printed
// nothing for a while (the gap), and when the run ends. A form feed does not end one: a
// report of many pages is one job. Nothing here waits or runs by itself: the host asks
// check() from the run loop and from keyboard waits.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "host/printer_sinks.h"

namespace korvante::host {

class PrintJobs : public HostPrinter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDefaultGap{5};

    PrintJobs(std::shared_ptr<HostPrinter> target, Clock::duration gap,
              std::function<Clock::time_point()> now = &Clock::now);

    void write(std::span<const uint8_t> bytes) override;
    void flush() override { target_->flush(); }
    void end_job() override;
    std::string finish() override;

    // Ends the open job once the gap has passed since its last output. Returns when the
    // open job will end if nothing more is printed; nothing while no job is open.
    std::optional<Clock::time_point> check();

private:
    std::shared_ptr<HostPrinter> target_;
    Clock::duration gap_;
    std::function<Clock::time_point()> now_;
    std::optional<Clock::time_point> last_output_;  // of the open job
};

}  // namespace korvante::host
