#pragma once
// The console of a headless run: keys come from a script, nothing is shown.
//
// Script keys are typed as the program asks for them: each read takes the next one, a
// poll shows it without taking it, and flushing the keyboard keeps them. A run whose
// program waits for a key with the script used up ends with exit status 3, and so does one
// that keeps polling an empty keyboard, so that no script can hang a run.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/console.h"

namespace korvante::host {

inline constexpr int kKeysUsedUpExit = 3;

class HeadlessConsole : public dos::Console {
public:
    static constexpr std::size_t kPollLimit = 100'000;

    explicit HeadlessConsole(std::vector<dos::Key> script, std::size_t poll_limit = kPollLimit);

    // Runs at every keyboard wait before a key is taken (or the run ends for want of one).
    void on_wait(std::function<void()> hook) { wait_hook_ = std::move(hook); }

    dos::Key wait_key() override;
    std::optional<dos::Key> peek_key() override;
    void flush_keys() override {}
    void bell() override { ++bells_; }
    void present() override {}

    std::size_t keys_left() const { return script_.size() - next_; }
    std::size_t bells() const { return bells_; }

    // Why the console ended the run, for the user: empty unless the script was used up.
    const std::string& used_up_message() const { return used_up_message_; }

private:
    std::vector<dos::Key> script_;
    std::size_t next_ = 0;
    std::size_t poll_limit_;
    std::size_t empty_polls_ = 0;
    std::size_t bells_ = 0;
    std::function<void()> wait_hook_;
    std::string used_up_message_;

    [[noreturn]] void end_run(const char* waiting);
};

}  // namespace korvante::host
