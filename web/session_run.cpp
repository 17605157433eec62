#include "session_run.h"

#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvante::web {

namespace asio = boost::asio;
using host::remote::Type;

std::shared_ptr<SessionRun> SessionRun::start(asio::io_context& io, SessionStarter& starter,
                                              const std::vector<std::string>& args) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    pid_t pid;
    try {
        pid = starter.start(args, fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    std::shared_ptr<SessionRun> run(new SessionRun(io, pid, fds[0]));
    run->read();
    return run;
}

SessionRun::SessionRun(asio::io_context& io, pid_t pid, int fd)
    : io_(io), pid_(pid), socket_(io, asio::local::stream_protocol(), fd) {}

SessionRun::~SessionRun() {
    if (!reaped_)
        ::kill(pid_, SIGKILL);
}

void SessionRun::attach(std::shared_ptr<PageLink> page) {
    if (auto old = page_.lock(); old && old != page)
        old->close();
    page_ = page;
    for (std::size_t n = 1; n <= jobs_.size(); ++n)
        if (jobs_[n - 1])
            page->send_text("{\"job\":" + std::to_string(n) + "}");
    if (ended_) {
        page->send_text("{\"ended\":true}");
        return;
    }
    from_page(std::string(1, char(Type::Refresh)));
}

void SessionRun::detach(const PageLink* page) {
    if (page_.lock().get() == page) {
        page_.reset();
        detached_since_ = Clock::now();
    }
}

bool SessionRun::from_page(std::string body) {
    if (body.empty() || body.size() > host::remote::kLongestInputFrame)
        return false;
    const auto type = Type(uint8_t(body[0]));
    if (type == Type::Key && body.size() != 3)
        return false;
    if (type != Type::Key && type != Type::Paste && type != Type::Refresh)
        return false;
    if (type != Type::Refresh)
        last_key_ = Clock::now();
    if (ended_)
        return true;
    to_korvante_.push_back(host::remote::frame(type, std::string_view(body).substr(1)));
    write_next();
    return true;
}

void SessionRun::write_next() {
    if (writing_ || to_korvante_.empty() || ended_)
        return;
    writing_ = true;
    asio::async_write(socket_, asio::buffer(to_korvante_.front()),
                      [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                          self->writing_ = false;
                          self->to_korvante_.pop_front();
                          if (error) {
                              self->end();
                              return;
                          }
                          self->write_next();
                      });
}

void SessionRun::read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](
                                                       boost::system::error_code error,
                                                       std::size_t n) {
        if (error) {
            self->end();
            return;
        }
        self->reader_.feed(std::string_view(self->buffer_.data(), n));
        try {
            while (const auto body = self->reader_.next())
                self->from_korvante(*body);
        } catch (const std::runtime_error&) {
            self->stop();
            self->end();
            return;
        }
        self->read();
    });
}

void SessionRun::from_korvante(const std::string& body) {
    const auto type = Type(uint8_t(body[0]));
    if (type == Type::PrintJob) {
        if (body.size() < 5)
            return;
        jobs_.emplace_back(body.substr(5));
        if (jobs_.size() > kJobsKept)
            jobs_[jobs_.size() - kJobsKept - 1].reset();
        if (auto page = page_.lock())
            page->send_text("{\"job\":" + std::to_string(jobs_.size()) + "}");
        return;
    }
    if (auto page = page_.lock())
        page->send_binary(body);
}

const std::string* SessionRun::job(std::size_t n) const {
    if (n == 0 || n > jobs_.size() || !jobs_[n - 1])
        return nullptr;
    return &*jobs_[n - 1];
}

void SessionRun::end() {
    if (ended_)
        return;
    ended_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
    if (auto page = page_.lock())
        page->send_text("{\"ended\":true}");
}

void SessionRun::stop() {
    if (reaped_)
        return;
    ::kill(pid_, SIGTERM);
    auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::seconds(10));
    timer->async_wait([timer, self = shared_from_this()](boost::system::error_code) {
        if (!self->reaped_)
            ::kill(self->pid_, SIGKILL);
    });
}

void SessionRun::reaped(int status) {
    reaped_ = true;
    status_ = status;
    end();
}

}  // namespace korvante::web
