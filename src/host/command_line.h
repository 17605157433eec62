#pragma once
// The korvante command line: korvante [options] [APPDIR].

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.h"
#include "dos/console.h"
#include "host/pdf_printer.h"
#include "host/print_jobs.h"

namespace korvante::host {

struct PrinterChoice {
    enum class Kind {
        DefaultFile,  // PRN.TXT in the application directory, appended to
        File,         // --printer FILE: replaced by this run's output
        Command,      // --printer-command CMD
        Pdf,          // --printer-pdf FILE: replaced by this run's pages
        None,         // --no-printer
        Remote,       // each job as a PDF to the front end of --remote-fd
    };
    enum class Encoding { Cp437, Utf8 };
    Kind kind = Kind::DefaultFile;
    std::filesystem::path file;
    std::string command;
    Encoding encoding = Encoding::Cp437;  // of the text sinks
    std::chrono::milliseconds job_gap = PrintJobs::kDefaultGap;
    int page_lines = PdfPrinter::kDefaultPageLines;
    std::optional<Paper> paper;  // nothing: by the country
};

inline constexpr std::string_view kDefaultPrinterFile = "PRN.TXT";

struct HostOptions {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;

    std::filesystem::path app_dir;
    // Everything the run needs but the printer, which the host makes from `printer`.
    core::ApplicationOptions application;
    PrinterChoice printer;

    bool headless = false;
    // --remote-fd: the descriptors of a remote front end (the same one twice for a socket).
    struct RemoteFds {
        int input = -1;
        int output = -1;
    };
    std::optional<RemoteFds> remote;
    std::vector<dos::Key> keys;
    std::optional<std::filesystem::path> screen_file;
    std::optional<std::filesystem::path> attrs_file;
    std::optional<std::filesystem::path> html_file;
    std::optional<std::filesystem::path> svg_file;
    std::optional<std::filesystem::path> screen_at_wait;
    std::optional<std::filesystem::path> bells_file;

    enum class Confinement {
        Wanted,    // where the kernel offers it; a line on standard error where not
        Required,  // --require-confinement: a kernel that cannot is a usage error
        Off,       // --no-confinement
    };
    Confinement confinement = Confinement::Wanted;
};

// Parses the arguments after the program name. Throws UsageError naming the option or
// value at fault; checks that the directories named exist and reads the key files.
HostOptions parse_command_line(std::span<const std::string_view> args);

std::string help_text();
std::string version_text();

}  // namespace korvante::host
