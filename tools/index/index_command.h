#pragma once
// korvante-index COMMAND ...: create, check, dump and rebuild index files.

#include <ostream>
#include <span>
#include <string>

#include "progress.h"

namespace korvante::indextool {

// Runs one command line (the arguments after the program name) and returns the exit status.
int run_index_tool(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                   const ProgressOutput& progress);

}  // namespace korvante::indextool
