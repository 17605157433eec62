// korvante-index: creates, checks, dumps and rebuilds index files.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "index_command.h"
#include "tool_error.h"

int main(int argc, char** argv) {
    using namespace korvante::indextool;
    std::vector<std::string> args(argv + 1, argv + argc);
    ProgressOutput progress;
    progress.stream = &std::cerr;
    // The bar goes to standard error, so that descriptor is the one asked about; redirecting
    // standard output does not hide it.
    progress.terminal = ::isatty(STDERR_FILENO) == 1;
    try {
        int status = run_index_tool(args, std::cout, std::cerr, progress);
        // Flushing first pushes buffered output out, so a failed write shows in the stream state
        // here and replaces the tool's own status.
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "korvante-index: cannot write the output\n";
            return kExitUsage;
        }
        return status;
    } catch (const std::exception& error) {
        std::cerr << "korvante-index: " << error.what() << "\n";
        return kExitUsage;
    }
}
