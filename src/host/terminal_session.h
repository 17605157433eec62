#pragma once
// The host terminal while korvante draws on it: ncurses set up in raw mode, and the way
// back to the terminal as it was on every way out. The destructor restores it; so do
// handlers for SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (then the signal is
// raised again), the last words of StopSignals (SIGTERM, SIGHUP and SIGINT end the run in
// order, which closes the session, unless a second one comes), and a handler at exit.

#include <memory>
#include <string>

#include "host/screen_snapshot.h"

struct screen;  // ncurses' SCREEN

namespace korvante::host {

// The terminal must show the whole text screen.
inline constexpr int kMinimumColumns = kScreenColumns;
inline constexpr int kMinimumRows = kScreenRows;

class TerminalSession {
public:
    // Fails, with a message for the user, when standard input or output is not a
    // terminal, the terminal is smaller than 80x25 or of an unknown type.
    static std::unique_ptr<TerminalSession> open(std::string& error);

    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    ::screen* screen() const { return screen_; }

    // Leaves ncurses and gives the terminal back as it was. Idempotent.
    void close();

    // Whether the terminal draws on a screen of its own that disappears at close (then
    // the host prints the last screen again for the user to read).
    bool has_alternate_screen() const { return alternate_screen_; }

private:
    TerminalSession() = default;

    ::screen* screen_ = nullptr;
    bool alternate_screen_ = false;
};

}  // namespace korvante::host
