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

TerminalConsole::TerminalConsole(::screen* target)
    : screen_(target), renderer_(target) {  // the renderer makes the screen current
    set_term(screen_);
    // Enter arrives as CR, which ncurses would otherwise turn into LF.
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    // Esc alone must not wait long to tell itself from the start of a key sequence.
    set_escdelay(25);
}

void TerminalConsole::present() {
    if (!source_)
        return;
    renderer_.draw(source_());
    last_frame_ = std::chrono::steady_clock::now();
}

void TerminalConsole::tick() {
    if (std::chrono::steady_clock::now() - last_frame_ < kFrameInterval)
        return;
    read_keys(false);
    present();
}

dos::Key TerminalConsole::wait_key() {
    if (wait_hook_)
        wait_hook_();
    present();
    while (typed_.empty())
        read_keys(true);
    const dos::Key key = typed_.front();
    typed_.pop_front();
    ++keys_taken_;
    return key;
}

std::optional<dos::Key> TerminalConsole::peek_key() {
    if (typed_.empty())
        read_keys(false);
    if (typed_.empty())
        return std::nullopt;
    return typed_.front();
}

bool TerminalConsole::after_empty_poll(std::chrono::milliseconds wait) {
    if (wait.count() > 0)
        idle(wait);
    return !typed_.empty();
}

void TerminalConsole::flush_keys() {
    read_keys(false);
    typed_.clear();
}

void TerminalConsole::bell() {
    bells_.ring(keys_taken_);
    set_term(screen_);
    beep();
}

void TerminalConsole::push(dos::Key key) {
    if (typed_.size() >= kTypeAhead) {
        beep();  // the BIOS beeps at a full buffer and drops the key
        return;
    }
    typed_.push_back(key);
}

void TerminalConsole::take(int status, wint_t typed) {
    if (status == KEY_CODE_YES) {
        if (typed == KEY_RESIZE) {
            renderer_.invalidate();
            present();
        } else if (const auto key = keys_.function_key(int(typed))) {
            push(*key);
        }
        return;
    }
    if (typed == 0x1B) {
        // Esc followed at once by a letter or digit is how terminals send Alt with it.
        wint_t next = 0;
        timeout(0);
        const int next_status = wget_wch(stdscr, &next);
        if (next_status == OK) {
            if (const auto alt = alt_key_for(char32_t(next))) {
                push(*alt);
                return;
            }
        }
        push(dos::Key{0x1B, 0x01});
        if (next_status != ERR)
            take(next_status, next);
        return;
    }
    if (const auto key = TerminalKeys::character(wchar_t(typed)))
        push(*key);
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
    set_term(screen_);
    int wait = int(std::min<std::chrono::milliseconds::rep>(duration.count(), INT_MAX));
    if (const int hook_wait = idle_timeout(); hook_wait >= 0)
        wait = std::min(wait, hook_wait);
    timeout(wait);
    wint_t typed = 0;
    const int status = wget_wch(stdscr, &typed);
    if (status == ERR)
        end_if_terminal_gone();  // or the time is up, or a signal came
    else
        take(status, typed);
}

void TerminalConsole::read_keys(bool block) {
    set_term(screen_);
    const std::size_t before = typed_.size();
    for (;;) {
        timeout(block ? idle_timeout() : 0);
        wint_t typed = 0;
        const int status = wget_wch(stdscr, &typed);
        if (status == ERR) {
            if (!block)
                return;
            // A wait that returns nothing: its time ran out, a signal came in, or the
            // terminal went away.
            end_if_terminal_gone();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        take(status, typed);
        if (block && typed_.size() > before)
            return;
    }
}

}  // namespace korvante::host
