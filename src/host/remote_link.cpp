#include "host/remote_link.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "dos/eintr_retry.h"

namespace korvante::host {

RemoteLink::RemoteLink(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {
    // A front end that goes away shows as a failed write, not as a signal that ends the
    // run without finishing its print job.
    std::signal(SIGPIPE, SIG_IGN);
}

bool RemoteLink::send(remote::Type type, std::string_view payload) {
    if (lost())
        return false;
    const std::string bytes = remote::frame(type, payload);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = dos::retry_on_eintr(
            [&] { return ::write(output_fd_, bytes.data() + done, bytes.size() - done); });
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{output_fd_, POLLOUT, 0};  // a descriptor set not to block
            (void)::poll(&out, 1, -1);
        } else if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
            lose("the front end closed the connection");
            return false;
        } else {
            lose(std::string("the front end's connection failed: ") +
                 (n < 0 ? std::strerror(errno) : "nothing written"));
            return false;
        }
    }
    return true;
}

}  // namespace korvante::host
