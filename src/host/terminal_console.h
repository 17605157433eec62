#pragma once
// The console of a run in the terminal: host keys become DOS keys, video memory is drawn
// on the terminal.
//
// Keys typed while module code runs wait in a type-ahead buffer of fifteen, as in the
// BIOS; a paste waits beside it, in full, and fills it as the program takes keys. Input
// that is no key is dropped with the bell. The screen is drawn before every keyboard wait
// and, while module code runs, about thirty times a second.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/console.h"
#include "host/bell_log.h"
#include "host/screen_snapshot.h"
#include "host/type_ahead.h"
#include "host/terminal_keys.h"
#include "host/terminal_renderer.h"

namespace korvante::host {

class TerminalConsole : public dos::Console {
public:
    static constexpr std::size_t kTypeAhead = TypeAhead::kTypeAhead;
    static constexpr std::chrono::milliseconds kFrameInterval{33};
    static constexpr std::chrono::milliseconds kLongestIdle{250};
    // How long the rest of a key's sequence may take after its ESC; Esc alone is a key
    // once this has passed.
    static constexpr std::chrono::milliseconds kEscapeWait{25};
    // After an idle wait that found no input, the polls that follow within this time do
    // not ask the terminal again: a key that comes meanwhile ends the next wait at once.
    static constexpr std::chrono::milliseconds kInputEmptyFor{2};

    // Reads the screen's input and decodes its keys itself; the screen must outlive the
    // console.
    explicit TerminalConsole(::screen* target);

    // Where the screen comes from; until it is set there is nothing to draw. `shows`, where
    // given, tells without a copy whether the screen is still a picture taken before, so
    // that a frame in which nothing changed costs one comparison.
    void set_screen_source(std::function<ScreenSnapshot()> source,
                           std::function<bool(const ScreenSnapshot&)> shows = {}) {
        source_ = std::move(source);
        shows_ = std::move(shows);
    }
    // Runs at every keyboard wait before a key is taken.
    void on_wait(std::function<void()> hook) { wait_hook_ = std::move(hook); }
    // Runs while a keyboard wait blocks: before it blocks, at the time it last asked for,
    // and a few times a second; returns when it wants to run again (nothing: no need). It
    // may end the wait by throwing.
    using IdleHook = std::function<std::optional<std::chrono::steady_clock::time_point>()>;
    void on_idle(IdleHook hook) { idle_hook_ = std::move(hook); }

    dos::Key wait_key() override;
    std::optional<dos::Key> peek_key() override;
    // A wait of the program's idle polling is an idle() that a key ends early.
    bool after_empty_poll(std::chrono::milliseconds wait) override;
    void flush_keys() override;
    void bell() override;
    void present() override;
    // Draws the screen and waits for a key in the terminal's own input wait, so that an
    // idle program costs no processor time.
    void idle(std::chrono::milliseconds duration) override;

    // Between slices of module code: draws and collects typed keys at the frame rate.
    void tick();

    const BellLog& bells() const { return bells_; }

private:
    // Takes what the terminal has typed into the buffer; with `block`, waits for at least
    // one key (or the end of the terminal).
    void read_keys(bool block);
    int idle_timeout();
    bool input_known_empty(std::chrono::steady_clock::time_point now) const;
    void take(int status, wint_t typed);
    // Hands what the decoder made on: keys to the buffers, dropped input to the bell.
    void deliver();
    // A read that returned nothing: ends the run if the terminal went away.
    void end_if_terminal_gone();
    void push(dos::Key key);
    // The bell for input the console dropped, with the reason in the bell log.
    void bell_for(const std::string& why);
    void push_pasted(dos::Key key);
    // The bell for a key the type-ahead did not take.
    void refused(TypeAhead::Outcome outcome);

    ::screen* screen_;
    TerminalRenderer renderer_;
    TerminalKeys keys_;
    std::function<ScreenSnapshot()> source_;
    std::function<bool(const ScreenSnapshot&)> shows_;
    std::function<void()> wait_hook_;
    IdleHook idle_hook_;
    std::vector<TerminalKeys::Event> events_;
    TypeAhead type_ahead_;
    std::size_t keys_taken_ = 0;
    BellLog bells_;
    std::chrono::steady_clock::time_point last_frame_{};
    std::chrono::steady_clock::time_point input_empty_until_{};
};

}  // namespace korvante::host
