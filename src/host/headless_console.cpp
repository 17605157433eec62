#include "host/headless_console.h"

#include "dos/program_exit.h"

namespace korvante::host {

HeadlessConsole::HeadlessConsole(std::vector<dos::Key> script, std::size_t poll_limit)
    : script_(std::move(script)), poll_limit_(poll_limit) {}

dos::Key HeadlessConsole::wait_key() {
    if (wait_hook_)
        wait_hook_();
    if (next_ == script_.size())
        throw dos::ProgramExit{kKeysUsedUpExit};
    return script_[next_++];
}

std::optional<dos::Key> HeadlessConsole::peek_key() {
    if (next_ < script_.size())
        return script_[next_];
    // With the script used up no key will ever come; a program that keeps polling for one
    // is taken to wait for it, like a read would.
    if (++empty_polls_ >= poll_limit_)
        throw dos::ProgramExit{kKeysUsedUpExit};
    return std::nullopt;
}

}  // namespace korvante::host
