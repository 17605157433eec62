#pragma once
// Where the printer's bytes go: a file, the input of a command (such as lp), or nowhere,
// and the translation of the printer's code page 437 into UTF-8 text on the way. A sink
// never interrupts the program: failures are kept and reported after the run, and the
// bytes they concern are dropped.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

#include "dos/settings.h"
#include "host/printer_codes.h"

namespace korvante::host {

class HostPrinter : public dos::PrinterSink {
public:
    // The program has stopped printing for a while: what it printed is one print job.
    virtual void end_job() { flush(); }
    // Ends the output (ends the job, closes the file, waits for the command) and returns
    // what the user should be told: what went wrong and what a command printed; empty when
    // nothing.
    virtual std::string finish() = 0;
};

class NullPrinter : public HostPrinter {
public:
    void write(std::span<const uint8_t>) override {}
    std::string finish() override { return {}; }
};

class FilePrinter : public HostPrinter {
public:
    enum class Mode {
        Replace,  // the file holds this run's output; created at once, even when empty
        Append,   // output is added to the file, which is created at the first byte
    };
    FilePrinter(std::filesystem::path path, Mode mode);
    ~FilePrinter() override;

    // For Replace: whether the file could be created (else error() says why).
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    void write(std::span<const uint8_t> bytes) override;
    void flush() override;
    std::string finish() override;

private:
    bool open();
    void fail(const char* what);

    std::filesystem::path path_;
    Mode mode_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

// Each print job goes to a run of its own of the command, through /bin/sh -c: the run
// starts at the job's first byte and reads the job on its standard input, which closes
// when the job ends. Runs follow each other in the order of their jobs. What a run prints
// is kept aside and handed back by finish(), so that it cannot disturb the screen.
// The runs are in a process group of their own, so that a Ctrl-C or a hang-up of the
// terminal, which ends the program in order, does not take the last job with it.
class CommandPrinter : public HostPrinter {
public:
    explicit CommandPrinter(std::string command);
    ~CommandPrinter() override;

    void write(std::span<const uint8_t> bytes) override;
    void end_job() override;
    std::string finish() override;

private:
    bool start();
    void wait_for_run();
    void note(const std::string& what);

    std::string command_;
    int pipe_fd_ = -1;         // the input of the job's run
    bool job_dropped_ = false;  // the job's run could not start or stopped reading
    pid_t child_ = -1;         // the last run, until it is waited for
    std::FILE* output_ = nullptr;  // its stdout and stderr
    std::string job_notes_;    // what went wrong with the last run
    std::string report_;       // for finish(): what went wrong and what the runs printed
};

// Turns the printer's code page 437 into UTF-8 text for a reader on the host: characters
// become their glyphs, the control bytes that lay the text out (CR, LF, FF, HT, BS, VT)
// stay, and printer commands are dropped.
class Utf8TextPrinter : public HostPrinter {
public:
    explicit Utf8TextPrinter(std::shared_ptr<HostPrinter> target) : target_(std::move(target)) {}

    void write(std::span<const uint8_t> bytes) override;
    void flush() override { target_->flush(); }
    void end_job() override;
    std::string finish() override { return target_->finish(); }

private:
    std::shared_ptr<HostPrinter> target_;
    PrinterCodes codes_;
};

}  // namespace korvante::host
