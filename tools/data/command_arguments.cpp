#include "command_arguments.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "atomic_file.h"
#include "tool_error.h"

namespace korvante::datatool {

namespace fs = std::filesystem;
using indextool::ToolError;

Arguments parse_arguments(const std::string& command, std::span<const std::string> args,
                          std::initializer_list<const char*> with_value,
                          std::initializer_list<const char*> without_value) {
    Arguments a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            a.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            a.positional.push_back(arg);
            continue;
        }
        if (std::find_if(with_value.begin(), with_value.end(), [&](const char* o) { return arg == o; }) != with_value.end()) {
            if (i + 1 >= args.size()) throw ToolError(arg + " needs a value (korvante-data " + command + " --help)");
            if (a.values.count(arg)) throw ToolError(arg + " is given twice");
            a.values[arg] = args[++i];
        } else if (std::find_if(without_value.begin(), without_value.end(), [&](const char* o) { return arg == o; }) != without_value.end()) {
            a.flags.insert(arg);
        } else {
            throw ToolError("unknown option " + arg + " (korvante-data " + command + " --help)");
        }
    }
    return a;
}

std::string required(const Arguments& a, const std::string& option, const std::string& command) {
    const auto v = a.value(option);
    if (!v) throw ToolError(command + " needs " + option + " (korvante-data " + command + " --help)");
    return *v;
}

void refuse_existing(const fs::path& path, bool force) {
    std::error_code ec;
    if (!force && fs::exists(fs::symlink_status(path, ec)))
        throw ToolError(path.string() + " exists already; give --force to replace it");
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || fs::is_directory(path)) throw ToolError("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    indextool::write_file_atomically(
        path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace korvante::datatool
