#include "host/run_confinement.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "confinement/confinement.h"
#include "host/usage_error.h"

namespace korvante::host {
namespace {

namespace fs = std::filesystem;
using confinement::PathAccess;
using confinement::PathRule;

// The files written whole at the end of the run (or, for the trace, opened as it starts).
std::vector<fs::path> end_files(const HostOptions& options) {
    std::vector<fs::path> files;
    for (const auto* file : {&options.application.trace_file, &options.screen_file,
                             &options.attrs_file, &options.html_file, &options.svg_file,
                             &options.bells_file})
        if (*file)
            files.push_back(**file);
    return files;
}

// A missing output file made empty, so that a rule can name the file itself.
void make_if_missing(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 || errno != ENOENT)
        return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0)
        ::close(fd);
}

// Whether the path lies in one of the drives (so that their rules cover it).
bool inside_a_drive(const fs::path& path, const std::map<char, fs::path>& drives) {
    std::error_code error;
    const fs::path real = fs::weakly_canonical(fs::absolute(path, error), error);
    for (const auto& [letter, root] : drives) {
        const fs::path drive = fs::weakly_canonical(root, error);
        const auto [end, _] = std::mismatch(drive.begin(), drive.end(), real.begin(), real.end());
        if (end == drive.end())
            return true;
    }
    return false;
}

// The default printer file lies in APPDIR, which is drive C: unless C: is mapped
// elsewhere; then it needs rules of its own: none that can name it only when it exists.
bool printer_file_outside(const HostOptions& options) {
    return options.printer.kind == PrinterChoice::Kind::DefaultFile &&
           !inside_a_drive(options.printer.file, options.application.dos.drives);
}

fs::path folder_of(const fs::path& file) {
    std::error_code error;
    const fs::path real = fs::weakly_canonical(file, error);
    const fs::path folder = (error ? file : real).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

std::vector<PathRule> run_paths(const HostOptions& options,
                                std::span<const fs::path> printer_reads) {
    std::vector<PathRule> rules;
    for (const auto& [letter, root] : options.application.dos.drives)
        rules.push_back({root, PathAccess::ReadWrite});
    for (const fs::path& file : end_files(options))
        rules.push_back({file, PathAccess::WriteFile});
    if (options.screen_at_wait)
        rules.push_back({*options.screen_at_wait, PathAccess::MakeFilesIn});
    // The default printer file is opened through its folder when the program prints.
    if (printer_file_outside(options)) {
        rules.push_back({folder_of(options.printer.file), PathAccess::OpenFolder});
        rules.push_back({options.printer.file, PathAccess::WriteFile});
    }
    // The PDF file is replaced whole after each job by a new file beside it; the other
    // printer files are open already.
    if (options.printer.kind == PrinterChoice::Kind::Pdf)
        rules.push_back({folder_of(options.printer.file), PathAccess::ReplaceIn});
    for (const fs::path& file : printer_reads)
        rules.push_back({file, PathAccess::Read});
    // The C library reads the time zone again when the program asks for the time.
    rules.push_back({"/etc/localtime", PathAccess::Read});
    rules.push_back({"/usr/share/zoneinfo", PathAccess::Read});
    return rules;
}

void confine_run(const HostOptions& options, std::span<const fs::path> printer_reads) {
    if (options.confinement == HostOptions::Confinement::Off)
        return;
    for (const fs::path& file : end_files(options))
        make_if_missing(file);
    if (printer_file_outside(options))
        make_if_missing(options.printer.file);
    const std::vector<PathRule> paths = run_paths(options, printer_reads);
    const confinement::Confinement walls = confinement::confine({.paths = paths, .extra_calls = {}});
    if (!walls.error.empty())
        throw UsageError("cannot confine the run: " + walls.error +
                         " (--no-confinement runs it without the walls)");
    if (walls.file_system)
        return;
    if (options.confinement == HostOptions::Confinement::Required)
        throw UsageError("this kernel offers no Landlock, so the run cannot be confined to "
                         "its drives (--require-confinement)");
    std::fputs("korvante: this kernel offers no Landlock: the run is unconfined on the file "
               "system (system calls are filtered)\n",
               stderr);
}

}  // namespace korvante::host
