#include "host/printer_sinks.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/host_file.h"

namespace korvante::host {

FilePrinter::FilePrinter(std::filesystem::path path, Mode mode)
    : path_(std::move(path)), mode_(mode) {
    if (mode_ == Mode::Replace)
        open();
}

FilePrinter::~FilePrinter() {
    if (file_)
        std::fclose(file_);
}

bool FilePrinter::open() {
    if (mode_ == Mode::Replace) {
        file_ = std::fopen(path_.c_str(), "wb");
    } else {
        // The default file lies in the application directory, where a link or a FIFO may
        // have been planted under its name: it is opened under the rules of a DOS drive.
        const dos::HostFile host = dos::open_printer_file(path_, false);
        if (!host.ok()) {
            error_ = "printer file " + path_.string() + ": cannot open: " + host.reason();
            return false;
        }
        file_ = ::fdopen(host.fd, "ab");
        if (!file_)
            ::close(host.fd);
    }
    if (!file_)
        fail("cannot open");
    return file_ != nullptr;
}

void FilePrinter::fail(const char* what) {
    if (error_.empty())
        error_ = std::string("printer file ") + path_.string() + ": " + what + ": " +
                 std::strerror(errno);
}

void FilePrinter::write(std::span<const uint8_t> bytes) {
    if (!error_.empty() || bytes.empty())
        return;
    if (!file_ && !open())
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        fail("cannot write");
}

void FilePrinter::flush() {
    if (file_ && error_.empty() && std::fflush(file_) != 0)
        fail("cannot write");
}

std::string FilePrinter::finish() {
    if (file_) {
        if (std::fclose(file_) != 0)
            fail("cannot write");
        file_ = nullptr;
    }
    return error_;
}

CommandPrinter::CommandPrinter(std::string command) : command_(std::move(command)) {}

CommandPrinter::~CommandPrinter() { finish(); }

// Every reason is kept: a command that exits with an error before reading makes the
// write fail too, and its exit status is the more useful of the two.
void CommandPrinter::fail(const std::string& what) {
    if (error_.empty())
        error_ = "printer command '" + command_ + "': " + what;
    else
        error_ += "; " + what;
}

bool CommandPrinter::start() {
    // A command that exits early must not kill the run with SIGPIPE: the write fails
    // with EPIPE instead and the failure is reported after the run.
    std::signal(SIGPIPE, SIG_IGN);
    output_ = std::tmpfile();
    int fds[2];
    if (!output_ || ::pipe2(fds, O_CLOEXEC) != 0) {
        fail(std::string("cannot start: ") + std::strerror(errno));
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail(std::string("cannot start: ") + std::strerror(errno));
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        const int out = ::fileno(output_);
        ::dup2(fds[0], STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execl("/bin/sh", "sh", "-c", command_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    pipe_fd_ = fds[1];
    child_ = pid;
    return true;
}

void CommandPrinter::write(std::span<const uint8_t> bytes) {
    if (!error_.empty() || bytes.empty())
        return;
    if (child_ < 0 && !start())
        return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pipe_fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(std::string("stopped taking output: ") + std::strerror(errno));
            return;
        }
        done += std::size_t(n);
    }
}

std::string CommandPrinter::finish() {
    if (pipe_fd_ >= 0) {
        ::close(pipe_fd_);
        pipe_fd_ = -1;
    }
    if (child_ > 0) {
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            fail("ended with exit status " + std::to_string(WEXITSTATUS(status)));
        else if (WIFSIGNALED(status))
            fail("ended by signal " + std::to_string(WTERMSIG(status)));
    }
    std::string report = error_;
    if (output_) {
        std::string printed;
        std::rewind(output_);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, output_)) > 0)
            printed.append(buffer, n);
        std::fclose(output_);
        output_ = nullptr;
        if (!printed.empty()) {
            if (!report.empty())
                report += '\n';
            report += "printer command '" + command_ + "' printed:\n" + printed;
            if (report.back() == '\n')
                report.pop_back();
        }
    }
    return report;
}

}  // namespace korvante::host
