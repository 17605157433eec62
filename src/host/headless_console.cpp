#include "host/headless_console.h"

#include "dos/program_exit.h"

namespace korvante::host {

HeadlessConsole::HeadlessConsole(std::vector<dos::Key> script, std::size_t poll_limit)
    : script_(std::move(script)), poll_limit_(poll_limit) {}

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
    // With the script used up no key will ever come; a program that keeps polling for one
    // is taken to wait for it, like a read would.
    if (++empty_polls_ >= poll_limit_)
        end_run("keeps polling for");
    return std::nullopt;
}

}  // namespace korvante::host
