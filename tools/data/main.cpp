// korvante-data: exports a data file's records, imports them into a new data file, and
// proposes a layout from the modules.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "data_command.h"
#include "tool_error.h"

int main(int argc, char** argv) {
    using namespace korvante;
    std::vector<std::string> args(argv + 1, argv + argc);
    indextool::ProgressOutput progress;
    progress.stream = &std::cerr;
    progress.terminal = ::isatty(STDERR_FILENO) == 1;
    try {
        const int status = datatool::run_data_tool(args, std::cout, std::cerr, progress);
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "korvante-data: cannot write the output\n";
            return indextool::kExitUsage;
        }
        return status;
    } catch (const indextool::ToolError& error) {
        std::cerr << "korvante-data: " << error.what() << "\n";
        return error.exit_status();
    } catch (const std::exception& error) {
        std::cerr << "korvante-data: " << error.what() << "\n";
        return indextool::kExitUsage;
    }
}
