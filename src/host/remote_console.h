#pragma once
// The console of a run with a remote front end (korvante-web): the screen goes out as the
// cells that changed, keys come in as PC keys, over a RemoteLink.
//
// Keys wait in a type-ahead buffer of fifteen, as in the BIOS; a paste waits beside it, in
// full, and fills it as the program takes keys, as in the terminal (its letters arrive in
// the other case, so that entry fields show them as pasted; line ends are Enter, TABs
// Tab). The screen is sent before every keyboard wait and, while module code runs, at most
// thirty times a second, and only when it changed. A link that closes or fails ends the
// run with exit status 3, as a terminal that goes away does.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "dos/console.h"
#include "host/bell_log.h"
#include "host/remote_link.h"
#include "host/remote_protocol.h"
#include "host/screen_snapshot.h"
#include "host/type_ahead.h"

namespace korvante::host {

class RemoteConsole : public dos::Console {
public:
    static constexpr std::size_t kTypeAhead = TypeAhead::kTypeAhead;
    static constexpr std::chrono::milliseconds kFrameInterval{33};
    static constexpr std::chrono::milliseconds kLongestIdle{250};
    // As the terminal's: after an idle wait that found no input, the polls that follow
    // within this time do not ask the link again.
    static constexpr std::chrono::milliseconds kInputEmptyFor{2};

    // Says hello on the link at once; the link must outlive the console.
    explicit RemoteConsole(RemoteLink& link);

    // As the terminal's: `shows` tells without a copy whether the screen is still one sent.
    void set_screen_source(std::function<ScreenSnapshot()> source,
                           std::function<bool(const ScreenSnapshot&)> shows = {}) {
        source_ = std::move(source);
        shows_ = std::move(shows);
    }
    void on_wait(std::function<void()> hook) { wait_hook_ = std::move(hook); }
    // As the terminal's: runs while a wait blocks; returns when it wants to run again.
    using IdleHook = std::function<std::optional<std::chrono::steady_clock::time_point>()>;
    void on_idle(IdleHook hook) { idle_hook_ = std::move(hook); }

    dos::Key wait_key() override;
    std::optional<dos::Key> peek_key() override;
    bool after_empty_poll(std::chrono::milliseconds wait) override;
    void flush_keys() override;
    void bell() override;
    // Sends what changed on the screen since the last time; never ends the run.
    void present() override;
    void idle(std::chrono::milliseconds duration) override;

    // Between slices of module code: sends the screen and takes keys at the frame rate.
    void tick();

    const BellLog& bells() const { return bells_; }
    // Why the run ended for the link: empty unless it closed, failed or sent nonsense.
    const std::string& end_message() const { return end_message_; }

private:
    // Reads what the link has sent, waiting up to `wait_ms` for it (-1: as long as it
    // takes) and handles its frames.
    // Takes what the link brought within `wait_ms`; false only when the time ran out with
    // nothing to read.
    bool read_input(int wait_ms);
    void handle(const std::string& frame);
    void paste(std::string_view text);
    void push(dos::Key key);
    void push_pasted(dos::Key key);
    // The bell for a key the type-ahead did not take.
    void refused(TypeAhead::Outcome outcome);
    void bell_for(const std::string& why);
    int idle_timeout();
    [[noreturn]] void end_run(const std::string& why);
    void end_if_lost();

    RemoteLink& link_;
    remote::FrameReader reader_{remote::kLongestInputFrame};
    std::function<ScreenSnapshot()> source_;
    std::function<bool(const ScreenSnapshot&)> shows_;
    std::function<void()> wait_hook_;
    IdleHook idle_hook_;
    std::optional<ScreenSnapshot> sent_;  // what the front end shows; nothing: resend it all
    TypeAhead type_ahead_;
    std::size_t keys_taken_ = 0;
    BellLog bells_;
    std::string end_message_;
    std::chrono::steady_clock::time_point last_frame_{};
    std::chrono::steady_clock::time_point input_empty_until_{};
};

}  // namespace korvante::host
