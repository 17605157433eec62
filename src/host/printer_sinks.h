#pragma once
// Where the printer's bytes go: a file, the input of a command (such as lp), or nowhere.
// A sink never interrupts the program: the first failure is kept and reported after the
// run, and later bytes are dropped.

#include <cstdio>
#include <filesystem>
#include <string>

#include "dos/settings.h"

namespace korvante::host {

class HostPrinter : public dos::PrinterSink {
public:
    // Ends the output (closes the file, waits for the command) and returns what the user
    // should be told: what went wrong and what a command printed; empty when nothing.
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

// Runs the command through /bin/sh -c at the first printed byte and feeds it the bytes.
// What the command itself prints is kept aside and handed back by finish(), so that it
// cannot disturb the screen.
class CommandPrinter : public HostPrinter {
public:
    explicit CommandPrinter(std::string command);
    ~CommandPrinter() override;

    void write(std::span<const uint8_t> bytes) override;
    std::string finish() override;

private:
    bool start();
    void fail(const std::string& what);

    std::string command_;
    int pipe_fd_ = -1;
    int child_ = -1;  // process id
    std::FILE* output_ = nullptr;  // the command's stdout and stderr
    std::string error_;
};

}  // namespace korvante::host
