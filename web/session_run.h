#pragma once
// One browser session's korvante process: started on one end of a socketpair (its
// descriptor 3, --remote-fd 3), the other end read and written here. The page attached to
// it (at most one; a reload replaces it) gets the screen, bell and hello messages as they
// come and a note of each print job, whose PDF the run keeps for download. The process is
// in a process group of its own, so that it ends alone.

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <sys/types.h>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/remote_protocol.h"
#include "session_starter.h"

namespace korvante::web {

// The page's side, as the run sees it: a WebSocket connection.
class PageLink {
public:
    virtual ~PageLink() = default;
    virtual void send_binary(std::string message) = 0;
    virtual void send_text(std::string message) = 0;
    virtual void close() = 0;
};

class SessionRun : public std::enable_shared_from_this<SessionRun> {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kJobsKept = 20;

    // Starts korvante through the starter; throws std::runtime_error when it cannot.
    static std::shared_ptr<SessionRun> start(boost::asio::io_context& io,
                                             SessionStarter& starter,
                                             const std::vector<std::string>& args);
    ~SessionRun();

    // The page now showing the session: it gets the whole screen and the list of jobs.
    void attach(std::shared_ptr<PageLink> page);
    void detach(const PageLink* page);
    // A message of the page: a frame body of a Key, Paste or Refresh; false for another.
    bool from_page(std::string body);

    // Asks the process to end in order (SIGTERM), and kills it if it has not after a while.
    void stop();
    // The process ended with this wait status (from the server's SIGCHLD handling).
    void reaped(int status);

    pid_t pid() const { return pid_; }
    bool ended() const { return ended_; }
    bool attached() const { return !page_.expired(); }
    Clock::time_point last_key() const { return last_key_; }
    Clock::time_point detached_since() const { return detached_since_; }
    // The PDF of job n (1 the first of the run), if it is still kept.
    const std::string* job(std::size_t n) const;

private:
    SessionRun(boost::asio::io_context& io, pid_t pid, int fd);
    void read();
    void write_next();
    void from_korvante(const std::string& body);
    void end();

    boost::asio::io_context& io_;
    pid_t pid_;
    boost::asio::local::stream_protocol::socket socket_;
    host::remote::FrameReader reader_{host::remote::kLongestFrame};
    std::array<char, 65536> buffer_{};
    std::deque<std::string> to_korvante_;
    bool writing_ = false;
    std::weak_ptr<PageLink> page_;
    std::vector<std::optional<std::string>> jobs_;  // by number - 1; old ones dropped
    Clock::time_point last_key_ = Clock::now();
    Clock::time_point detached_since_ = Clock::now();
    bool ended_ = false;
    bool reaped_ = false;
    std::optional<int> status_;
};

}  // namespace korvante::web
