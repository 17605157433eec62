#include "host/korvante_command.h"

#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/application.h"
#include "dos/program_exit.h"
#include "host/command_line.h"
#include "host/headless_console.h"
#include "host/output_file.h"
#include "host/pdf_printer.h"
#include "host/print_jobs.h"
#include "host/printer_helper.h"
#include "host/printer_sinks.h"
#include "host/run_confinement.h"
#include "host/remote_console.h"
#include "host/remote_link.h"
#include "host/remote_protocol.h"
#include "host/screen_html.h"
#include "host/screen_svg.h"
#include "host/screen_snapshot.h"
#include "host/screen_lines.h"
#include "host/stop_signals.h"
#include "host/terminal_console.h"
#include "host/terminal_session.h"
#include "host/usage_error.h"
#include "host/wait_recorder.h"

namespace korvante::host {
namespace {

// Exit status when the host itself failed (not a DOS exit code).
constexpr int kInternalErrorExit = core::kMachineFaultExit;

void report(const std::string& message) {
    std::fprintf(stderr, "korvante: %s\n", message.c_str());
}

struct RunOutcome {
    int exit_code = 0;
    std::optional<ScreenSnapshot> screen;
    std::string fault;
    std::string keys_used_up;  // why a headless run ended for want of keys
    std::string bells;         // the bell log, for --bells
    std::vector<std::string> notices;
};

// Writes the screen at keyboard waits; a failure to write is reported once after the run
// and does not stop the program.
class WaitScreens {
public:
    explicit WaitScreens(std::optional<WaitRecorder>& recorder) : recorder_(recorder) {}

    std::function<void()> hook(std::function<ScreenSnapshot()> capture) {
        if (!recorder_)
            return {};
        return [this, capture = std::move(capture)] {
            if (!error_.empty())
                return;
            try {
                recorder_->record(capture());
            } catch (const std::exception& e) {
                error_ = e.what();
            }
        };
    }
    const std::string& error() const { return error_; }

private:
    std::optional<WaitRecorder>& recorder_;
    std::string error_;
};

ScreenSnapshot capture(core::Application& app) {
    return capture_screen(app.machine().memory, app.bios());
}

int run_application(core::Application& app, const std::function<void()>& tick) {
    try {
        return app.run(tick);
    } catch (const dos::ProgramExit& exit) {
        return exit.code;
    }
}

// What the host looks after while the program runs, between slices of module code and
// while the terminal waits for a key: a stop asked for by a signal, and the end of a print
// job. Returns when it wants to run again.
using Housekeeping = std::function<std::optional<PrintJobs::Clock::time_point>()>;

// Puts up the walls just before the application is made: its modules and files are read
// only inside them.
using Walls = std::function<void()>;

RunOutcome run_headless(const HostOptions& options, WaitScreens& waits,
                        const Housekeeping& housekeeping, const Walls& walls) {
    HeadlessConsole console(options.keys);
    walls();
    core::Application app(options.application, console);
    console.on_wait(waits.hook([&app] { return capture(app); }));
    RunOutcome outcome;
    outcome.exit_code = run_application(app, [&housekeeping] { housekeeping(); });
    outcome.screen = capture(app);
    outcome.fault = app.fault_message();
    outcome.keys_used_up = console.used_up_message();
    outcome.bells = console.bells().text();
    outcome.notices = app.notices();
    return outcome;
}

void print_final_screen(const ScreenSnapshot& shot) {
    int last = kScreenRows - 1;
    while (last >= 0 && screen_row_text(shot, last).empty())
        --last;
    for (int row = 0; row <= last; ++row) {
        const std::string text = screen_row_text(shot, row);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

// The application on a console that draws the screen and reads keys as the program runs
// (the terminal's or the remote front end's): ticked between slices of module code.
template <class InteractiveConsole>
RunOutcome run_interactive(const HostOptions& options, InteractiveConsole& console,
                           WaitScreens& waits, const Housekeeping& housekeeping) {
    core::Application app(options.application, console);
    console.set_screen_source([&app] { return capture(app); },
                              [&app](const ScreenSnapshot& shot) {
                                  return screen_shows(app.machine().memory, app.bios(), shot);
                              });
    console.on_wait(waits.hook([&app] { return capture(app); }));
    console.on_idle(housekeeping);

    RunOutcome outcome;
    outcome.exit_code = run_application(app, [&console, &housekeeping] {
        console.tick();
        housekeeping();
    });
    console.present();
    outcome.screen = capture(app);
    outcome.fault = app.fault_message();
    outcome.bells = console.bells().text();
    outcome.notices = app.notices();
    return outcome;
}

RunOutcome run_in_terminal(const HostOptions& options, WaitScreens& waits,
                           const Housekeeping& housekeeping, const Walls& walls) {
    std::string error;
    std::unique_ptr<TerminalSession> session = TerminalSession::open(error);
    if (!session)
        throw UsageError(error);
    walls();  // the terminal's description has been read
    TerminalConsole console(session->screen());
    RunOutcome outcome = run_interactive(options, console, waits, housekeeping);
    session->close();
    // The terminal's own screen is back; show the last one again below it, so that what
    // the program left there (a report line, a message) can still be read.
    if (session->has_alternate_screen())
        print_final_screen(*outcome.screen);
    return outcome;
}

RunOutcome run_remote(const HostOptions& options, RemoteLink& link, WaitScreens& waits,
                      const Housekeeping& housekeeping, const Walls& walls) {
    RemoteConsole console(link);
    walls();  // the link's descriptors were given before: the walls leave them open
    RunOutcome outcome = run_interactive(options, console, waits, housekeeping);
    outcome.keys_used_up = console.end_message();
    return outcome;
}

// The sink the command line chose, with the files it writes opened now, so that a path
// that cannot be written stops the run before it starts. The files it will read while the
// program runs go to late_reads.
std::shared_ptr<HostPrinter> make_sink(const PrinterChoice& choice,
                                       const std::shared_ptr<RemoteLink>& link,
                                       std::vector<std::filesystem::path>& late_reads) {
    const auto text = [&choice](std::shared_ptr<HostPrinter> sink) -> std::shared_ptr<HostPrinter> {
        if (choice.encoding == PrinterChoice::Encoding::Utf8)
            return std::make_shared<Utf8TextPrinter>(std::move(sink));
        return sink;
    };
    switch (choice.kind) {
        case PrinterChoice::Kind::None:
            return std::make_shared<NullPrinter>();
        case PrinterChoice::Kind::Command: {
            // The runs of the command are started by a helper outside the walls.
            std::string error;
            auto helper = PrinterHelper::start(
                [&choice] { return std::make_unique<CommandPrinter>(choice.command); }, error);
            if (!helper)
                throw UsageError(error);
            return text(helper);
        }
        case PrinterChoice::Kind::File: {
            auto printer = std::make_shared<FilePrinter>(choice.file, FilePrinter::Mode::Replace);
            if (!printer->ready())
                throw UsageError(printer->error());
            return text(printer);
        }
        case PrinterChoice::Kind::Pdf: {
            auto printer = std::make_shared<PdfPrinter>(
                choice.file, choice.paper.value_or(Paper::A4), choice.page_lines);
            if (!printer->ready())
                throw UsageError(printer->error());
            late_reads = printer->font_files();
            return printer;
        }
        case PrinterChoice::Kind::Remote: {
            auto printer = std::make_shared<PdfPrinter>(
                choice.paper.value_or(Paper::A4), choice.page_lines,
                [link, number = uint32_t(0)](std::string pdf) mutable {
                    std::string payload;
                    ++number;
                    for (int shift = 0; shift < 32; shift += 8)
                        payload += char((number >> shift) & 0xFF);
                    payload += pdf;
                    link->send(remote::Type::PrintJob, payload);
                });
            if (!printer->ready())
                throw UsageError(printer->error());
            late_reads = printer->font_files();
            return printer;
        }
        case PrinterChoice::Kind::DefaultFile:
            break;
    }
    return text(std::make_shared<FilePrinter>(choice.file, FilePrinter::Mode::Append));
}

std::shared_ptr<PrintJobs> make_printer(const PrinterChoice& choice,
                                        const std::shared_ptr<RemoteLink>& link,
                                        std::vector<std::filesystem::path>& late_reads) {
    return std::make_shared<PrintJobs>(make_sink(choice, link, late_reads), choice.job_gap);
}

// Before anything runs: a file that could not be written at the end is a usage error now.
void check_output_files(const HostOptions& options) {
    const std::pair<const char*, const std::optional<std::filesystem::path>*> files[] = {
        {"--trace", &options.application.trace_file},
        {"--screen", &options.screen_file},
        {"--attrs", &options.attrs_file},
        {"--html", &options.html_file},
        {"--svg", &options.svg_file},
        {"--bells", &options.bells_file},
    };
    for (const auto& [option, path] : files) {
        if (!*path)
            continue;
        try {
            check_output_file(**path);
        } catch (const std::runtime_error& e) {
            throw UsageError(std::string(option) + ": " + e.what());
        }
    }
}

// The screen files; false when one could not be written.
bool write_screen_files(const HostOptions& options, const ScreenSnapshot& shot) {
    bool all_written = true;
    const auto write = [&](const std::optional<std::filesystem::path>& path, auto render) {
        if (!path)
            return;
        try {
            write_output_file(*path, render(shot));
        } catch (const std::exception& e) {
            report(e.what());
            all_written = false;
        }
    };
    write(options.screen_file, screen_text);
    write(options.attrs_file, screen_attributes);
    write(options.html_file, screen_html);
    write(options.svg_file, screen_svg);
    return all_written;
}

bool write_bells(const std::filesystem::path& path, const std::string& bells) {
    try {
        write_output_file(path, bells);
        return true;
    } catch (const std::exception& e) {
        report(e.what());
        return false;
    }
}

}  // namespace

int korvante_command(std::span<const std::string_view> args, ProcessWalls process_walls) {
    HostOptions options;
    std::shared_ptr<PrintJobs> printer;
    std::shared_ptr<RemoteLink> link;
    std::optional<WaitRecorder> recorder;
    std::vector<std::filesystem::path> printer_reads;
    try {
        options = parse_command_line(args);
        if (options.action == HostOptions::Action::Help) {
            std::fputs(help_text().c_str(), stdout);
            return 0;
        }
        if (options.action == HostOptions::Action::Version) {
            std::fputs(version_text().c_str(), stdout);
            return 0;
        }
        check_output_files(options);
        if (options.remote) {
            link = std::make_shared<RemoteLink>(options.remote->input, options.remote->output);
            // Not for the printer's commands, which run beside korvante.
            ::fcntl(options.remote->input, F_SETFD, FD_CLOEXEC);
            ::fcntl(options.remote->output, F_SETFD, FD_CLOEXEC);
        }
        printer = make_printer(options.printer, link, printer_reads);
        if (options.screen_at_wait) {
            try {
                recorder.emplace(*options.screen_at_wait);
            } catch (const std::runtime_error& e) {
                throw UsageError(e.what());
            }
        }
    } catch (const UsageError& e) {
        report(e.what());
        std::fputs("Try 'korvante --help' for the options.\n", stderr);
        return kUsageExit;
    }
    options.application.dos.printer = printer;

    // From here on every way the run ends comes back here, so that the printer's last job
    // is finished: the program's own end, a machine fault, an internal error, and a stop
    // asked for by a signal.
    StopSignals stop;
    const Housekeeping housekeeping = [&printer] {
        StopSignals::check();
        return printer->check();
    };
    WaitScreens waits(recorder);
    RunOutcome outcome;
    try {
        const Walls walls = [&options, &printer_reads, process_walls] {
            if (process_walls == ProcessWalls::PutUp)
                confine_run(options, printer_reads);
        };
        outcome = options.headless ? run_headless(options, waits, housekeeping, walls)
                  : link           ? run_remote(options, *link, waits, housekeeping, walls)
                                   : run_in_terminal(options, waits, housekeeping, walls);
    } catch (const UsageError& e) {
        report(e.what());
        if (const std::string printed = printer->finish(); !printed.empty())
            report(printed);
        return kUsageExit;
    } catch (const std::exception& e) {
        report(std::string("internal error: ") + e.what());
        outcome.exit_code = kInternalErrorExit;
    }

    int status = outcome.exit_code;
    if (!outcome.keys_used_up.empty())
        report(outcome.keys_used_up);
    for (const std::string& notice : outcome.notices)
        report(notice);
    if (const std::string printed = printer->finish(); !printed.empty())
        report(printed);
    if (!waits.error().empty())
        report(waits.error());
    // A file that was checked but still failed at the end: the program's own failure
    // status stands, but a run that lost its output does not end as a success.
    if (outcome.screen && !write_screen_files(options, *outcome.screen) && status == 0)
        status = kUsageExit;
    if (options.bells_file && !write_bells(*options.bells_file, outcome.bells) && status == 0)
        status = kUsageExit;
    if (outcome.exit_code == core::kMachineFaultExit && !outcome.fault.empty())
        report("the machine stopped: " + outcome.fault);
    stop.end_by_request();
    return status;
}

}  // namespace korvante::host
