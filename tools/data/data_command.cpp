#include "data_command.h"

#include <algorithm>

#include "command_arguments.h"
#include "export_command.h"
#include "import_command.h"
#include "layout_proposal.h"
#include "tool_error.h"

namespace korvante::datatool {

namespace {

namespace fs = std::filesystem;
using indextool::ToolError;

const char kToolHelp[] = R"(korvante-data: a KORVANTE application's data files out and back.

Usage: korvante-data COMMAND [ARGUMENTS]

Commands:
  export DATAFILE --layout LAYOUT [--format csv|jsonl|sqlite] [--out PATH]
      the records of a data file as rows, their fields as the layout gives them
  import FILE... --layout LAYOUT --out NEWDATAFILE
      the rows of CSV or JSON lines files into a new data file, as the application
      writes it
  layout DATAFILE MODULE|DIRECTORY...
      a starting layout for a data file, from the modules that read and write it

'korvante-data COMMAND --help' explains a command and its options. The layout file's
format is in tools/data/README.md.

Options:
  --help, -h   this text
  --version    the version
)";

const char kLayoutHelp[] = R"(Usage: korvante-data layout DATAFILE MODULE|DIRECTORY... [--out FILE]

Proposes a layout for the data file named DATAFILE (only its name counts, such as
CUSTOMER.DAT) from the modules (NAME.OLY, or every .OLY file of a directory) whose
READ_RECORD, WRITE_RECORD, REWRITE_RECORD and APPEND_RECORD statements and FIND_KEY read
parts name it: each variable becomes a field at its column with its length, numeric
variables numbers with their decimals, and each different run of fields a record kind.
The modules do not name their variables: name the kinds and fields, set the types (a
date, a number kept without its point) and check the proposal before use.

Exit status: 0 a proposal, 1 no statement names the file, 2 a module that cannot be read.

Options:
  --out FILE   write the proposal to FILE (it must not exist) instead of standard output
)";

int layout_command(std::span<const std::string> args, std::ostream& out) {
    const Arguments a = parse_arguments("layout", args, {"--out"}, {});
    if (a.help) {
        out << kLayoutHelp;
        return 0;
    }
    if (a.positional.size() < 2)
        throw ToolError("layout needs the data file's name and the modules (korvante-data layout --help)");
    std::vector<fs::path> modules;
    for (std::size_t i = 1; i < a.positional.size(); ++i) {
        const fs::path p = a.positional[i];
        if (fs::is_directory(p)) {
            std::vector<fs::path> found;
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file() && lower(e.path().extension().string()) == ".oly") found.push_back(e.path());
            if (found.empty()) throw ToolError(p.string() + " holds no module (NAME.OLY)");
            std::sort(found.begin(), found.end());
            modules.insert(modules.end(), found.begin(), found.end());
        } else {
            modules.push_back(p);
        }
    }
    const std::string text = propose_layout(a.positional[0], modules);
    if (const auto target = a.value("--out")) {
        refuse_existing(*target, false);
        write_text(*target, text);
    } else {
        out << text;
    }
    return 0;
}

}  // namespace

int run_data_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const indextool::ProgressOutput& progress) {
    if (args.empty()) {
        err << kToolHelp;
        return indextool::kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << kToolHelp;
        return 0;
    }
    if (args[0] == "--version") {
        out << "korvante-data " << KORVANTE_VERSION << "\n";
        return 0;
    }
    const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
    if (args[0] == "export") return export_command(rest, out, progress);
    if (args[0] == "import") return import_command(rest, out);
    if (args[0] == "layout") return layout_command(rest, out);
    throw ToolError("unknown command '" + args[0] + "' (korvante-data --help)");
}

}  // namespace korvante::datatool
