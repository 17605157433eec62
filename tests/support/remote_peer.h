#pragma once
// The front end's side of a --remote-fd connection, for tests: sends keys and pastes,
// reads the frames korvante sends and keeps the screen they describe.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/remote_protocol.h"
#include "host/screen_snapshot.h"
#include "host/screen_lines.h"

namespace korvante::testing {

class RemotePeer {
public:
    explicit RemotePeer(int fd) : fd_(fd) {}

    void send(host::remote::Type type, const std::string& payload = {}) {
        const std::string bytes = host::remote::frame(type, payload);
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void key(dos::Key k) { send(host::remote::Type::Key, std::string{char(k.ascii), char(k.scan)}); }
    void keys(const std::vector<dos::Key>& ks) {
        for (const dos::Key k : ks) key(k);
    }

    struct Frame {
        host::remote::Type type;
        std::string payload;
    };
    // The next frame, waiting up to `limit`; nothing when none came or the link closed.
    // Screen frames are applied to screen() on the way.
    std::optional<Frame> next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto body = reader_.next()) {
                Frame f{host::remote::Type(uint8_t((*body)[0])), body->substr(1)};
                if (f.type == host::remote::Type::Screen)
                    host::remote::apply_screen_update(screen_, f.payload);
                return f;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || closed_) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                closed_ = true;
                continue;
            }
            reader_.feed(std::string_view(buffer, std::size_t(n)));
        }
    }
    // Reads frames until one of the type comes (others are kept in seen()).
    std::optional<Frame> next_of(host::remote::Type type,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            auto f = next(std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now()));
            if (!f) return std::nullopt;
            if (f->type == type) return f;
            seen_.push_back(std::move(*f));
        }
        return std::nullopt;
    }
    // Reads frames until the screen's row holds the text; false when it did not in time.
    bool wait_for_row(int row, const std::string& text,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (row_text(row).find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            auto f = next(left);
            if (!f) return false;
            if (f->type != host::remote::Type::Screen) seen_.push_back(std::move(*f));
        }
        return true;
    }
    std::string row_text(int row) const { return host::screen_row_text(screen_, row); }
    const host::ScreenSnapshot& screen() const { return screen_; }
    const std::vector<Frame>& seen() const { return seen_; }
    bool closed() const { return closed_; }

private:
    int fd_;
    host::remote::FrameReader reader_{host::remote::kLongestFrame};
    host::ScreenSnapshot screen_;
    std::vector<Frame> seen_;
    bool closed_ = false;
};

}  // namespace korvante::testing
