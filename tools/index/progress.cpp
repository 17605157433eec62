/*
 * Draws a one-line bar that rewrites itself in place with carriage returns. Callers may report
 * progress as often as they like: update drops calls until the quiet time has passed and then
 * limits the redraws, and finish blanks the line only if something was drawn.
 */
#include "progress.h"

#include <algorithm>

namespace korvante::indextool {

namespace {
constexpr int kBarWidth = 30;
}

Progress::Progress(const ProgressOutput& output, std::string label, uint64_t total)
    : output_(output), label_(std::move(label)), total_(total) {
    if (output_.terminal && output_.stream) start_ = output_.now();
}

void Progress::update(uint64_t done) {
    if (!output_.terminal || !output_.stream) return;
    auto now = output_.now();
    if (now - start_ < kQuietTime) return;
    if (drawn_ && now - last_draw_ < kRedrawInterval) return;
    last_draw_ = now;
    draw(done);
}

void Progress::draw(uint64_t done) {
    // Capped at the total so the filled part cannot outgrow the bar. With 45 of 60 done, 75
    // percent fills 22 of the 30 cells.
    uint64_t shown = std::min(done, total_);
    int percent = total_ == 0 ? 100 : int(shown * 100 / total_);
    int filled = percent * kBarWidth / 100;
    std::string line = label_ + " [" + std::string(std::size_t(filled), '#') +
                       std::string(std::size_t(kBarWidth - filled), ' ') + "] " +
                       std::to_string(percent) + "%";
    // Pad over a longer line drawn before, then return to the line's start.
    std::string padding(line_length_ > line.size() ? line_length_ - line.size() : 0, ' ');
    *output_.stream << '\r' << line << padding << std::flush;
    line_length_ = line.size();
    drawn_ = true;
}

void Progress::finish() {
    if (!drawn_) return;
    *output_.stream << '\r' << std::string(line_length_, ' ') << '\r' << std::flush;
    drawn_ = false;
}

}  // namespace korvante::indextool
