// korvante-inspect: shows what a module file holds and what its code does.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "module_view/module_image.h"
#include "module_view/report.h"

namespace {

constexpr const char* kUsage = R"(Usage: korvante-inspect [--help | --version] FILE.OLY...

Shows what a module file holds:
  - the header: where the data and code blocks are loaded, how long they are,
    and whether they fit the module areas (data 194Eh-FDD2h, code 2F15h-FD24h);
  - the code, walked from the entry point: every service statement (INT 64h)
    decoded with its name and operands in the syntax of the module macros, the
    8086 instructions between them, following jumps, calls, jump tables, trap
    handlers and error addresses; bytes control does not reach are shown as such;
  - the variable descriptors and file control blocks the statements name.

Exit status: 0 when every module loads into its areas, 1 when a module would be
refused by the run-time or would overwrite what is not its own, 2 when a file
cannot be read or the command line is wrong.

Options:
  --help, -h    this text
  --version     the version
)";

// The most a module file can hold that the loader reads: the header and two blocks.
constexpr std::size_t kLargestModule = 8 + 2 * 0xFFFF;

// On success bytes holds at most kLargestModule + 1 bytes while size holds the length of the whole
// file. On failure only why is meaningful.
bool read_module_file(const std::string& name, std::vector<uint8_t>& bytes,
                      std::size_t& size, std::string& why) {
    std::error_code error;
    // Opening a directory as a stream can succeed on some platforms and fail only at the read, so
    // it is ruled out first.
    if (std::filesystem::is_directory(name, error)) {
        why = "it is a directory";
        return false;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    // The extra byte shows that a file is too long: one of 131078 bytes leaves it unfilled, a
    // longer one fills it.
    bytes.resize(kLargestModule + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    // A short file ends the read with eof and fail set, which is normal here; only bad means the
    // device failed.
    if (in.bad()) {
        why = "a read error";
        return false;
    }
    size = bytes.size();
    if (bytes.size() > kLargestModule) {
        const auto total = std::filesystem::file_size(name, error);
        if (!error) size = std::size_t(total);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "korvante-inspect " << KORVANTE_VERSION << "\n";
            return 0;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "korvante-inspect: unknown option " << arg << " (see --help)\n";
            return 2;
        }
        files.push_back(arg);
    }
    if (files.empty()) {
        std::cerr << "korvante-inspect: no module file given (see --help)\n";
        return 2;
    }
    int status = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::vector<uint8_t> bytes;
        std::size_t size = 0;
        std::string why;
        if (!read_module_file(files[i], bytes, size, why)) {
            std::cerr << "korvante-inspect: cannot read " << files[i] << ": " << why << "\n";
            status = 2;
            continue;
        }
        if (i) std::cout << "\n";
        auto module = korvante::inspect::parse_module(
            std::span<const uint8_t>(bytes.data(), std::min(bytes.size(), kLargestModule)));
        module.trailing += size - module.file_size;
        module.file_size = size;
        if (!korvante::inspect::write_report(std::cout, files[i], module) && status == 0)
            status = 1;
    }
    return status;
}
