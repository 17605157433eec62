#include "host/printer_sinks.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "host/cp437.h"
#include "host/utf8.h"

#include "dos/eintr_retry.h"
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
void CommandPrinter::note(const std::string& what) {
    if (job_notes_.empty())
        job_notes_ = "printer command '" + command_ + "': " + what;
    else
        job_notes_ += "; " + what;
}

bool CommandPrinter::start() {
    wait_for_run();  // jobs reach the command in the order they were printed
    // A command that exits early must not kill the run with SIGPIPE: the write fails
    // with EPIPE instead and the failure is reported after the run.
    std::signal(SIGPIPE, SIG_IGN);
    output_ = std::tmpfile();
    int fds[2];
    if (!output_ || ::pipe2(fds, O_CLOEXEC) != 0) {
        note(std::string("cannot start: ") + std::strerror(errno));
        wait_for_run();
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        note(std::string("cannot start: ") + std::strerror(errno));
        ::close(fds[0]);
        ::close(fds[1]);
        wait_for_run();
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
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
    if (job_dropped_ || bytes.empty())
        return;
    if (pipe_fd_ < 0 && !start()) {
        job_dropped_ = true;
        return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = dos::retry_on_eintr(
            [&] { return ::write(pipe_fd_, bytes.data() + done, bytes.size() - done); });
        if (n <= 0) {
            note(std::string("stopped taking output: ") + std::strerror(errno));
            job_dropped_ = true;
            return;
        }
        done += std::size_t(n);
    }
}

void CommandPrinter::end_job() {
    if (pipe_fd_ >= 0) {
        ::close(pipe_fd_);
        pipe_fd_ = -1;
    }
    job_dropped_ = false;
}

// Waits for the last run and adds how it ended and what it printed to the report.
void CommandPrinter::wait_for_run() {
    if (child_ > 0) {
        int status = 0;
        (void)dos::retry_on_eintr([&] { return ::waitpid(child_, &status, 0); });
        child_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            note("ended with exit status " + std::to_string(WEXITSTATUS(status)));
        else if (WIFSIGNALED(status))
            note("ended by signal " + std::to_string(WTERMSIG(status)));
    }
    const auto add = [this](const std::string& text) {
        if (!report_.empty())
            report_ += '\n';
        report_ += text;
    };
    if (!job_notes_.empty())
        add(job_notes_);
    job_notes_.clear();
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
            if (printed.back() == '\n')
                printed.pop_back();
            add("printer command '" + command_ + "' printed:\n" + printed);
        }
    }
}

std::string CommandPrinter::finish() {
    end_job();
    wait_for_run();
    return std::exchange(report_, {});
}

void Utf8TextPrinter::write(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const uint8_t byte : bytes) {
        switch (codes_.take(byte)) {
        case PrinterByte::Character:
            append_utf8(text, cp437_to_unicode(byte));
            break;
        case PrinterByte::Control:
            text.push_back(char(byte));
            break;
        case PrinterByte::Command:
            break;
        }
    }
    target_->write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void Utf8TextPrinter::end_job() {
    codes_.reset();
    target_->end_job();
}

}  // namespace korvante::host
