#pragma once
// korvante-data: a data file's records out to CSV, JSON lines or SQLite through a layout,
// back from CSV into a new data file, and a starting layout from the modules.

#include <ostream>
#include <string>
#include <vector>

#include "progress.h"

namespace korvante::datatool {

// Runs one command; gives the exit status. Throws ToolError for what ends the command.
int run_data_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const indextool::ProgressOutput& progress);

}  // namespace korvante::datatool
