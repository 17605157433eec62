#include "host/remote_console.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "dos/program_exit.h"
#include "host/headless_console.h"
#include "host/terminal_keys.h"
#include "host/utf8.h"

namespace korvante::host {

RemoteConsole::RemoteConsole(RemoteLink& link) : link_(link) {
    const char hello[] = {char(remote::kProtocolVersion), char(kScreenRows), char(kScreenColumns)};
    link_.send(remote::Type::Hello, std::string_view(hello, sizeof hello));
}

void RemoteConsole::end_run(const std::string& why) {
    if (end_message_.empty())
        end_message_ = why + "; the run ends with status " + std::to_string(kKeysUsedUpExit);
    throw dos::ProgramExit{kKeysUsedUpExit};
}

void RemoteConsole::end_if_lost() {
    if (link_.lost())
        end_run(link_.lost_reason());
}

void RemoteConsole::present() {
    last_frame_ = std::chrono::steady_clock::now();
    if (!source_)
        return;
    if (sent_ && shows_ && shows_(*sent_))
        return;
    const ScreenSnapshot now = source_();
    if (const auto update = remote::screen_update(sent_ ? &*sent_ : nullptr, now)) {
        if (link_.send(remote::Type::Screen, *update))
            sent_ = now;
    }
}

void RemoteConsole::tick() {
    if (std::chrono::steady_clock::now() - last_frame_ < kFrameInterval)
        return;
    read_input(0);
    present();
    end_if_lost();
}

dos::Key RemoteConsole::wait_key() {
    if (wait_hook_)
        wait_hook_();
    present();
    while (type_ahead_.empty()) {
        end_if_lost();
        read_input(idle_timeout());
    }
    const dos::Key key = type_ahead_.take();
    ++keys_taken_;
    return key;
}

std::optional<dos::Key> RemoteConsole::peek_key() {
    if (type_ahead_.empty() && std::chrono::steady_clock::now() >= input_empty_until_)
        read_input(0);
    end_if_lost();
    if (type_ahead_.empty())
        return std::nullopt;
    return type_ahead_.front();
}

bool RemoteConsole::after_empty_poll(std::chrono::milliseconds wait) {
    if (wait.count() > 0)
        idle(wait);
    return !type_ahead_.empty();
}

// A paste is not the program's type-ahead: what is still to come of it stays.
void RemoteConsole::flush_keys() {
    read_input(0);
    type_ahead_.flush();
}

void RemoteConsole::bell() {
    bells_.ring(keys_taken_);
    link_.send(remote::Type::Bell, {});
}

void RemoteConsole::bell_for(const std::string& why) {
    bells_.ring(keys_taken_, why);
    link_.send(remote::Type::Bell, {});
}

int RemoteConsole::idle_timeout() {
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

void RemoteConsole::idle(std::chrono::milliseconds duration) {
    present();
    int wait = int(std::min<std::chrono::milliseconds::rep>(duration.count(), INT_MAX));
    if (const int hook_wait = idle_timeout(); hook_wait >= 0)
        wait = std::min(wait, hook_wait);
    const bool came = read_input(wait);
    // Nothing ran while it waited: what was sent before the wait is still the screen.
    last_frame_ = std::chrono::steady_clock::now();
    if (!came)
        input_empty_until_ = last_frame_ + kInputEmptyFor;
    end_if_lost();
}

bool RemoteConsole::read_input(int wait_ms) {
    input_empty_until_ = {};
    if (link_.lost())
        return true;
    pollfd input{link_.input_fd(), POLLIN, 0};
    const int ready = ::poll(&input, 1, wait_ms);
    if (ready == 0)
        return false;  // the time is up
    if (ready < 0)
        return true;  // a signal came in: the input is not known to be empty
    if (input.revents & POLLNVAL) {
        link_.lose("the front end's connection is not open");
        return true;
    }
    char buffer[65536];
    const ssize_t n = ::read(link_.input_fd(), buffer, sizeof buffer);
    if (n == 0) {
        link_.lose("the front end closed the connection");
        return true;
    }
    if (n < 0 && errno == ECONNRESET) {
        link_.lose("the front end closed the connection");
        return true;
    }
    if (n < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            link_.lose(std::string("the front end's connection failed: ") + std::strerror(errno));
        return true;
    }
    reader_.feed(std::string_view(buffer, std::size_t(n)));
    try {
        while (const auto body = reader_.next())
            handle(*body);
    } catch (const std::runtime_error& e) {
        link_.lose(std::string("the front end sent ") + e.what());
    }
    if (!sent_)
        present();  // a Refresh: the whole screen again, now
    return true;
}

void RemoteConsole::handle(const std::string& body) {
    const auto type = remote::Type(uint8_t(body[0]));
    const std::string_view payload = std::string_view(body).substr(1);
    switch (type) {
        case remote::Type::Key:
            if (payload.size() != 2)
                throw std::runtime_error("a key message of " + std::to_string(payload.size()) +
                                         " bytes instead of 2");
            push(dos::Key{uint8_t(payload[0]), uint8_t(payload[1])});
            break;
        case remote::Type::Paste:
            paste(payload);
            break;
        case remote::Type::Refresh:
            sent_.reset();
            break;
        default:
            break;  // a message of a later version of the front end
    }
}

// The terminal's own reading of a bracketed paste, so that a paste arrives the same way
// from either front end.
void RemoteConsole::paste(std::string_view text) {
    constexpr char32_t kEsc = 0x1B;
    TerminalKeys keys;
    std::vector<TerminalKeys::Event> events;
    for (const char32_t c : std::u32string(U"\x1b[200~"))
        keys.feed(c, events);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const auto c = decode_utf8(text, pos);
        if (!c) {
            bell_for("a paste that is not UTF-8 at byte " + std::to_string(at));
            continue;
        }
        if (*c == kEsc) {
            bell_for("a pasted ESC");
            continue;
        }
        keys.feed(*c, events);
    }
    for (const char32_t c : std::u32string(U"\x1b[201~"))
        keys.feed(c, events);
    keys.pause(events);
    for (const TerminalKeys::Event& event : events) {
        if (event.kind == TerminalKeys::Event::Kind::Dropped)
            bell_for(event.what);
        else
            push_pasted(event.key);
    }
}

void RemoteConsole::push(dos::Key key) { refused(type_ahead_.type(key)); }

void RemoteConsole::push_pasted(dos::Key key) { refused(type_ahead_.paste(key)); }

void RemoteConsole::refused(TypeAhead::Outcome outcome) {
    if (outcome == TypeAhead::Outcome::BufferFull)
        bell_for("a key typed with the type-ahead buffer full");
    else if (outcome == TypeAhead::Outcome::PasteCut)
        bell_for(TypeAhead::paste_cut_reason());
}

}  // namespace korvante::host
