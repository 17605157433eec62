#pragma once
// The console of a headless run: keys come from a script, nothing is shown.
//
// Script keys are typed as the program asks for them: each read takes the next one, a
// poll shows it without taking it, and flushing the keyboard keeps them. A run whose
// program waits for a key with the script used up ends with exit status 3, and so does one
// that keeps polling an empty keyboard, so that no script can hang a run: a program that
// does nothing but poll (and read the clock) ends after a thousand such polls, one that
// works between its polls (a job that looks for an abort key) after ten million.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/console.h"
#include "host/bell_log.h"

namespace korvante::host {

inline constexpr int kKeysUsedUpExit = 3;

// Empty polls, with the script used up, after which the run ends.
struct PollLimits {
    std::size_t idle = 1'000;       // polls of a program that does nothing else
    std::size_t busy = 10'000'000;  // polls between work
};

class HeadlessConsole : public dos::Console {
public:
    explicit HeadlessConsole(std::vector<dos::Key> script, PollLimits limits = {});

    // Runs at every keyboard wait before a key is taken (or the run ends for want of one).
    void on_wait(std::function<void()> hook) { wait_hook_ = std::move(hook); }

    dos::Key wait_key() override;
    std::optional<dos::Key> peek_key() override;
    // No key will come: nothing to wait for, but the poll counts towards the limits.
    bool after_empty_poll(std::chrono::milliseconds wait) override;
    void flush_keys() override {}
    void bell() override { bells_.ring(next_); }
    void present() override {}

    std::size_t keys_left() const { return script_.size() - next_; }
    const BellLog& bells() const { return bells_; }

    // Why the console ended the run, for the user: empty unless the script was used up.
    const std::string& used_up_message() const { return used_up_message_; }

private:
    std::vector<dos::Key> script_;
    std::size_t next_ = 0;
    PollLimits limits_;
    std::size_t idle_polls_ = 0;
    std::size_t busy_polls_ = 0;
    BellLog bells_;
    std::function<void()> wait_hook_;
    std::string used_up_message_;

    [[noreturn]] void end_run(const char* waiting);
};

}  // namespace korvante::host
