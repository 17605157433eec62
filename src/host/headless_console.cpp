#include "host/headless_console.h"

#include "dos/program_exit.h"

namespace korvante::host {

HeadlessConsole::HeadlessConsole(std::vector<dos::Key> script, PollLimits limits)
    : script_(std::move(script)), limits_(limits) {}

void HeadlessConsole::end_run(const char* waiting) {
    used_up_message_ = "the key script is used up after " + std::to_string(next_) +
                       (next_ == 1 ? " key" : " keys") + " and the program " + waiting +
                       " a key; the run ends with status " + std::to_string(kKeysUsedUpExit);
    throw dos::ProgramExit{kKeysUsedUpExit};
}

dos::Key HeadlessConsole::wait_key() {
    if (wait_hook_)
        wait_hook_();
    if (next_ == script_.size())
        end_run("waits for");
    return script_[next_++];
}

std::optional<dos::Key> HeadlessConsole::peek_key() {
    if (next_ < script_.size())
        return script_[next_];
    return std::nullopt;
}

// With the script used up no key will ever come; a program that keeps polling for one is
// taken to wait for it, like a read would.
bool HeadlessConsole::after_empty_poll(std::chrono::milliseconds wait) {
    const bool idle = wait.count() > 0;
    std::size_t& polls = idle ? idle_polls_ : busy_polls_;
    if (++polls >= (idle ? limits_.idle : limits_.busy))
        end_run("keeps polling for");
    return false;
}

}  // namespace korvante::host
