#pragma once
// Print jobs that go to another process: a printer of this process that hands every byte,
// end of job and finish over a socket to a helper forked before the run confines itself,
// where the real printer (a command started for each job) does the work. A confined run
// may start no program; the helper, which runs no module code, may.

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include "host/printer_sinks.h"

namespace korvante::host {

class PrinterHelper : public HostPrinter {
public:
    // Forks the helper, which makes its printer with make_printer and serves it until this
    // side closes. Null, with the reason in error, when the helper cannot be started.
    static std::shared_ptr<PrinterHelper> start(
        const std::function<std::unique_ptr<HostPrinter>()>& make_printer, std::string& error);
    ~PrinterHelper() override;
    PrinterHelper(const PrinterHelper&) = delete;
    PrinterHelper& operator=(const PrinterHelper&) = delete;

    void write(std::span<const uint8_t> bytes) override;
    void end_job() override;
    // The helper's printer's finish(), with what went wrong on the way to the helper.
    std::string finish() override;

private:
    PrinterHelper(int socket, pid_t pid) : socket_(socket), pid_(pid) {}
    bool send(char kind, std::span<const uint8_t> bytes);
    void lost(const std::string& what);

    int socket_;
    pid_t pid_;
    std::string lost_;  // why the helper could not be reached, reported once by finish()
    bool lost_told_ = false;
};

}  // namespace korvante::host
