#pragma once
// One sub-command of korvante-index (create, check, dump, rebuild): its name, the lines
// the tool's --help gives it, and the function that runs it. The table of them in
// index_command.cpp is both the dispatcher and the tool's list of commands.

#include <ostream>
#include <span>
#include <string>

#include "progress.h"

namespace korvante::indextool {

// One form of a command as the tool's --help lists it: the arguments after the command's
// name, and what it does (its lines as shown, each indented under the form).
struct CommandForm {
    const char* arguments;
    const char* summary;
};

// Runs the command on the arguments after its name and returns the exit status; a
// ToolError it throws is the tool's message and exit status.
using RunCommand = int (*)(std::span<const std::string> args, std::ostream& out,
                           std::ostream& err, const ProgressOutput& progress);

struct SubCommand {
    const char* name;
    std::span<const CommandForm> forms;
    RunCommand run;
};

// Each in the file of its name (create_command.cpp, ...).
extern const SubCommand kCreateCommand;
extern const SubCommand kCheckCommand;
extern const SubCommand kDumpCommand;
extern const SubCommand kRebuildCommand;

}  // namespace korvante::indextool
