#include "host/terminal_console.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "dos/program_exit.h"
#include "host/curses_api.h"
#include "host/dos_keys.h"
#include "host/headless_console.h"

namespace korvante::host {

namespace {

// The terminal description's string for a capability, of the current screen.
const char* terminal_capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1))
        return nullptr;
    return value;
}

}  // namespace

TerminalConsole::TerminalConsole(::screen* target)
    : screen_(target),
      renderer_(target),  // makes the screen current
      keys_(terminal_capability) {
    renderer_.make_current();
    // Enter arrives as CR, which ncurses would otherwise turn into LF.
    nonl();
    // The key sequences are ours to decode, whatever the terminal description says, so
    // ncurses' keypad stays off (turning it off would also send rmkx, and the session
    // keeps the keypad's own codes on).
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
}

void TerminalConsole::present() {
    if (!source_)
        return;
    last_frame_ = std::chrono::steady_clock::now();
    if (const ScreenSnapshot* shown = renderer_.shown(); shown && shows_ && shows_(*shown))
        return;
    renderer_.draw(source_());
}

void TerminalConsole::tick() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_frame_ < kFrameInterval)
        return;
    if (!input_known_empty(now))
        read_keys(false);
    present();
}

bool TerminalConsole::input_known_empty(std::chrono::steady_clock::time_point now) const {
    return now < input_empty_until_;
}

dos::Key TerminalConsole::wait_key() {
    if (wait_hook_)
        wait_hook_();
    present();
    while (type_ahead_.empty())
        read_keys(true);
    const dos::Key key = type_ahead_.take();
    ++keys_taken_;
    return key;
}

std::optional<dos::Key> TerminalConsole::peek_key() {
    if (type_ahead_.empty() && !input_known_empty(std::chrono::steady_clock::now()))
        read_keys(false);
    if (type_ahead_.empty())
        return std::nullopt;
    return type_ahead_.front();
}

bool TerminalConsole::after_empty_poll(std::chrono::milliseconds wait) {
    if (wait.count() > 0)
        idle(wait);
    return !type_ahead_.empty();
}

// A paste is not the program's type-ahead: what is still to come of it stays.
void TerminalConsole::flush_keys() {
    read_keys(false);
    type_ahead_.flush();
}

void TerminalConsole::bell() {
    bells_.ring(keys_taken_);
    renderer_.make_current();
    beep();
}

void TerminalConsole::push(dos::Key key) { refused(type_ahead_.type(key)); }

void TerminalConsole::push_pasted(dos::Key key) { refused(type_ahead_.paste(key)); }

void TerminalConsole::refused(TypeAhead::Outcome outcome) {
    if (outcome == TypeAhead::Outcome::BufferFull)
        beep();  // the BIOS beeps at a full buffer and drops the key
    else if (outcome == TypeAhead::Outcome::PasteCut)
        bell_for(TypeAhead::paste_cut_reason());
}

void TerminalConsole::bell_for(const std::string& why) {
    bells_.ring(keys_taken_, why);
    renderer_.make_current();
    beep();
}

void TerminalConsole::deliver() {
    for (const TerminalKeys::Event& event : events_) {
        if (event.kind == TerminalKeys::Event::Kind::Dropped)
            bell_for(event.what);
        else if (event.pasted)
            push_pasted(event.key);
        else
            push(event.key);
    }
    events_.clear();
}

void TerminalConsole::take(int status, wint_t typed) {
    if (status == KEY_CODE_YES) {
        // With the keypad off ncurses decodes no key; it still reports a new size.
        if (typed == KEY_RESIZE) {
            renderer_.invalidate();
            present();
        }
        return;
    }
    keys_.feed(char32_t(typed), events_);
    deliver();
}

// How long a blocking read may wait before the idle hook runs again, in milliseconds.
int TerminalConsole::idle_timeout() {
    if (!idle_hook_)
        return -1;
    auto wait = kLongestIdle;
    if (const auto due = idle_hook_()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *due - std::chrono::steady_clock::now());
        wait = std::clamp(left, std::chrono::milliseconds(0), kLongestIdle);
    }
    return int(wait.count());
}

void TerminalConsole::end_if_terminal_gone() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)))
        throw dos::ProgramExit{kKeysUsedUpExit};
}

// The idle hook runs here as in a keyboard wait, and may cut the wait short: the service
// waits again for the rest.
void TerminalConsole::idle(std::chrono::milliseconds duration) {
    present();
    renderer_.make_current();
    int wait = int(std::min<std::chrono::milliseconds::rep>(duration.count(), INT_MAX));
    if (const int hook_wait = idle_timeout(); hook_wait >= 0)
        wait = std::min(wait, hook_wait);
    if (keys_.pending()) {
        wait = std::min(wait, int(kEscapeWait.count()));
    } else {
        // Asleep in one system call until input, a signal or the end of the wait; ncurses
        // is asked only when there is something to read.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, wait);
        if (ready == 0) {
            // Nothing ran while it waited: the frame drawn before is still the screen.
            last_frame_ = std::chrono::steady_clock::now();
            input_empty_until_ = last_frame_ + kInputEmptyFor;
            return;
        }
        if (ready > 0 && !(input.revents & POLLIN))
            end_if_terminal_gone();
        read_keys(false);  // what came, or a new size after SIGWINCH
        return;
    }
    timeout(wait);
    wint_t typed = 0;
    const int status = wget_wch(stdscr, &typed);
    if (status == ERR) {
        if (keys_.pending()) {
            keys_.pause(events_);
            deliver();
        } else {
            end_if_terminal_gone();  // or the time is up, or a signal came
        }
    } else {
        take(status, typed);
        read_keys(false);  // the rest of what came with it
    }
}

void TerminalConsole::read_keys(bool block) {
    renderer_.make_current();
    input_empty_until_ = {};
    const std::size_t before = type_ahead_.size();
    for (;;) {
        // The rest of a begun sequence comes at once, or it is all there is.
        const bool pending = keys_.pending();
        timeout(pending ? int(kEscapeWait.count()) : block ? idle_timeout() : 0);
        wint_t typed = 0;
        const int status = wget_wch(stdscr, &typed);
        if (status == ERR && pending) {
            keys_.pause(events_);
            deliver();
        } else if (status == ERR) {
            if (!block)
                return;
            // A wait that returns nothing: its time ran out, a signal came in, or the
            // terminal went away.
            end_if_terminal_gone();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        } else {
            take(status, typed);
        }
        if (block && type_ahead_.size() > before)
            return;
    }
}

}  // namespace korvante::host
