/*
 * Passes output straight on to the target and notes the time of the latest non-empty write, which
 * check() compares with the clock to end the job.
 */
#include "host/print_jobs.h"

namespace korvante::host {

PrintJobs::PrintJobs(std::shared_ptr<HostPrinter> target, Clock::duration gap,
                     std::function<Clock::time_point()> now)
    : target_(std::move(target)), gap_(gap), now_(std::move(now)) {}

void PrintJobs::write(std::span<const uint8_t> bytes) {
    // An empty write must neither open a job nor put off the end of one.
    if (bytes.empty())
        return;
    target_->write(bytes);
    last_output_ = now_();
}

void PrintJobs::end_job() {
    last_output_.reset();
    target_->end_job();
}

std::string PrintJobs::finish() {
    last_output_.reset();
    return target_->finish();
}

std::optional<PrintJobs::Clock::time_point> PrintJobs::check() {
    if (!last_output_)
        return std::nullopt;
    const Clock::time_point due = *last_output_ + gap_;
    if (now_() < due)
        return due;
    end_job();
    return std::nullopt;
}

}  // namespace korvante::host
