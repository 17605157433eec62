#include "host/printer_helper.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "dos/eintr_retry.h"

namespace korvante::host {
namespace {

// A message: its kind, the length of its bytes (4 bytes, this machine's order), the bytes.
constexpr char kWrite = 'W';
constexpr char kEndJob = 'E';
constexpr char kFinish = 'F';  // answered with a message of kind kReport
constexpr char kReport = 'R';
constexpr std::size_t kHeader = 5;

bool write_all(int fd, const uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n =
            dos::retry_on_eintr([&] { return ::send(fd, bytes, size, MSG_NOSIGNAL); });
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

bool read_all(int fd, uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = dos::retry_on_eintr([&] { return ::recv(fd, bytes, size, 0); });
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

bool send_message(int fd, char kind, std::span<const uint8_t> bytes) {
    std::array<uint8_t, kHeader> header{};
    header[0] = uint8_t(kind);
    const auto size = uint32_t(bytes.size());
    std::memcpy(header.data() + 1, &size, sizeof size);
    return write_all(fd, header.data(), header.size()) &&
           write_all(fd, bytes.data(), bytes.size());
}

bool receive_message(int fd, char& kind, std::vector<uint8_t>& bytes) {
    std::array<uint8_t, kHeader> header{};
    if (!read_all(fd, header.data(), header.size()))
        return false;
    kind = char(header[0]);
    uint32_t size = 0;
    std::memcpy(&size, header.data() + 1, sizeof size);
    bytes.resize(size);
    return read_all(fd, bytes.data(), size);
}

std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The helper: serves its printer until the run closes its side, then finishes it (the
// last command's run is waited for) and ends without the run's exit handlers.
[[noreturn]] void serve(int fd, const std::function<std::unique_ptr<HostPrinter>()>& make) {
    // Out of the terminal's process group: a Ctrl-C or hang-up ends the run in order,
    // and the run still needs its helper for the last job.
    ::setpgid(0, 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, SIG_DFL);
    std::unique_ptr<HostPrinter> printer = make();
    char kind = 0;
    std::vector<uint8_t> bytes;
    while (receive_message(fd, kind, bytes)) {
        if (kind == kWrite) {
            printer->write(bytes);
        } else if (kind == kEndJob) {
            printer->end_job();
        } else if (kind == kFinish) {
            if (!send_message(fd, kReport, bytes_of(printer->finish())))
                break;
        }
    }
    printer->finish();
    ::_exit(0);
}

}  // namespace

std::shared_ptr<PrinterHelper> PrinterHelper::start(
    const std::function<std::unique_ptr<HostPrinter>()>& make_printer, std::string& error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::string("cannot start the printer helper: ") + std::strerror(errno);
        return nullptr;
    }
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start the printer helper: ") + std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return nullptr;
    }
    if (pid == 0) {
        ::close(ends[0]);
        serve(ends[1], make_printer);
    }
    ::setpgid(pid, pid);
    ::close(ends[1]);
    return std::shared_ptr<PrinterHelper>(new PrinterHelper(ends[0], pid));
}

PrinterHelper::~PrinterHelper() {
    ::close(socket_);
    int status = 0;
    (void)dos::retry_on_eintr([&] { return ::waitpid(pid_, &status, 0); });
}

void PrinterHelper::lost(const std::string& what) {
    if (lost_.empty())
        lost_ = "the printer helper " + what + ": the jobs since were not printed";
}

bool PrinterHelper::send(char kind, std::span<const uint8_t> bytes) {
    if (!lost_.empty())
        return false;
    if (!send_message(socket_, kind, bytes)) {
        lost(std::string("stopped: ") + std::strerror(errno));
        return false;
    }
    return true;
}

void PrinterHelper::write(std::span<const uint8_t> bytes) {
    if (!bytes.empty())
        send(kWrite, bytes);
}

void PrinterHelper::end_job() { send(kEndJob, {}); }

std::string PrinterHelper::finish() {
    std::string report;
    if (send(kFinish, {})) {
        char kind = 0;
        std::vector<uint8_t> bytes;
        if (receive_message(socket_, kind, bytes) && kind == kReport)
            report.assign(bytes.begin(), bytes.end());
        else
            lost("did not answer");
    }
    if (!lost_.empty() && !lost_told_) {
        if (!report.empty())
            report += '\n';
        report += lost_;
        lost_told_ = true;
    }
    return report;
}

}  // namespace korvante::host
