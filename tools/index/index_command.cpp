#include "index_command.h"

#include <string>

#include "sub_command.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

// The tool's commands, in the order its --help lists them.
constexpr const SubCommand* kCommands[] = {
    &kCreateCommand,
    &kCheckCommand,
    &kDumpCommand,
    &kRebuildCommand,
};

// "create, check, dump and rebuild"
std::string command_names() {
    std::string names;
    const std::size_t count = std::size(kCommands);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) names += i + 1 == count ? " and " : ", ";
        names += kCommands[i]->name;
    }
    return names;
}

std::string tool_help() {
    std::string text = "korvante-index: " + command_names() +
                       " KORVANTE index files.\n\n"
                       "Usage: korvante-index COMMAND [ARGUMENTS]\n\n"
                       "Commands:\n";
    for (const SubCommand* command : kCommands) {
        for (const CommandForm& form : command->forms) {
            text += std::string("  ") + command->name + " " + form.arguments + "\n";
            const std::string summary = form.summary;
            for (std::size_t at = 0; at <= summary.size();) {
                std::size_t end = summary.find('\n', at);
                if (end == std::string::npos) end = summary.size();
                text += "      " + summary.substr(at, end - at) + "\n";
                at = end + 1;
            }
        }
    }
    text += "\n"
            "'korvante-index COMMAND --help' explains a command and its options.\n\n"
            "Options:\n"
            "  --help, -h   this text\n"
            "  --version    the version\n";
    return text;
}

}  // namespace

int run_index_tool(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                   const ProgressOutput& progress) {
    if (args.empty()) {
        err << tool_help();
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << tool_help();
        return kExitClean;
    }
    if (args[0] == "--version") {
        out << "korvante-index " << KORVANTE_VERSION << "\n";
        return kExitClean;
    }
    for (const SubCommand* command : kCommands) {
        if (args[0] != command->name) continue;
        try {
            return command->run(args.subspan(1), out, err, progress);
        } catch (const ToolError& error) {
            err << "korvante-index " << command->name << ": " << error.what() << "\n";
            return error.exit_status();
        }
    }
    err << "korvante-index: unknown command '" << args[0] << "'\n\n" << tool_help();
    return kExitUsage;
}

}  // namespace korvante::indextool
