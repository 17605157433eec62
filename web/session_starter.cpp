#include "session_starter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "dos/eintr_retry.h"

namespace korvante::web {
namespace {

constexpr std::size_t kLongestRequest = 64 * 1024;  // the arguments, each ended by a NUL

// The middle process: starts the run and tells the server its pid (or -errno), then ends.
[[noreturn]] void start_run(int channel, const std::filesystem::path& korvante,
                            const std::string& request, int socket) {
    std::vector<std::string> argv_text = {korvante.string(), "--remote-fd", "3"};
    for (std::size_t at = 0; at < request.size();) {
        const std::size_t end = request.find('\0', at);
        argv_text.push_back(request.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t run = ::fork();
    if (run == 0) {
        ::close(channel);
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (socket == 3)  // received with close-on-exec, which a copy does not keep
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(socket, 3);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const int32_t answer = run < 0 ? -errno : int32_t(run);
    ::send(channel, &answer, sizeof answer, MSG_NOSIGNAL);
    ::_exit(0);
}

[[noreturn]] void serve(int channel, const std::filesystem::path& korvante) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGCHLD, SIG_DFL);
    std::string request(kLongestRequest, '\0');
    for (;;) {
        iovec data{request.data(), request.size()};
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        const ssize_t n =
            dos::retry_on_eintr([&] { return ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC); });
        if (n <= 0)
            ::_exit(0);  // the server has ended
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        int socket = -1;
        if (header != nullptr && header->cmsg_level == SOL_SOCKET &&
            header->cmsg_type == SCM_RIGHTS && header->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&socket, CMSG_DATA(header), sizeof socket);
        if (socket < 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
            if (socket >= 0)
                ::close(socket);
            const int32_t refused = -EINVAL;
            ::send(channel, &refused, sizeof refused, MSG_NOSIGNAL);
            continue;
        }
        const pid_t middle = ::fork();
        if (middle == 0)
            start_run(channel, korvante, request.substr(0, std::size_t(n)), socket);
        ::close(socket);
        if (middle < 0) {
            const int32_t failed = -errno;
            ::send(channel, &failed, sizeof failed, MSG_NOSIGNAL);
            continue;
        }
        (void)dos::retry_on_eintr([&] { return ::waitpid(middle, nullptr, 0); });
    }
}

}  // namespace

SessionStarter::SessionStarter(std::filesystem::path korvante) {
    // The runs the middle processes leave behind become this process's children.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        throw std::runtime_error(std::string("cannot reap the sessions: ") + std::strerror(errno));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    pid_ = ::fork();
    if (pid_ < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(error));
    }
    if (pid_ == 0) {
        ::close(fds[0]);
        serve(fds[1], korvante);
    }
    ::close(fds[1]);
    channel_ = fds[0];
}

SessionStarter::~SessionStarter() {
    ::close(channel_);  // the starter ends at the end of its input; the server reaps it
}

pid_t SessionStarter::start(const std::vector<std::string>& args, int socket) {
    std::string request;
    for (const std::string& a : args) {
        if (a.find('\0') != std::string::npos)
            throw std::runtime_error("a korvante argument holds a NUL");
        request += a;
        request += '\0';
    }
    if (request.size() > kLongestRequest)
        throw std::runtime_error("the korvante arguments are too long");
    iovec data{request.data(), request.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &socket, sizeof socket);
    const ssize_t sent =
        dos::retry_on_eintr([&] { return ::sendmsg(channel_, &message, MSG_NOSIGNAL); });
    if (sent < 0)
        throw std::runtime_error(std::string("the session starter is gone: ") + std::strerror(errno));
    int32_t answer = 0;
    const ssize_t got =
        dos::retry_on_eintr([&] { return ::recv(channel_, &answer, sizeof answer, 0); });
    if (got != sizeof answer)
        throw std::runtime_error("the session starter is gone");
    if (answer < 0)
        throw std::runtime_error(std::string("cannot start korvante: ") + std::strerror(-answer));
    return pid_t(answer);
}

}  // namespace korvante::web
