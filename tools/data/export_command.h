#pragma once
// korvante-data export: a data file's records through a layout as CSV, JSON lines or
// an SQLite database.

#include <ostream>
#include <span>
#include <string>

#include "progress.h"

namespace korvante::datatool {

// Writes a data file's records as CSV, JSON lines or SQLite; gives the exit status.
int export_command(std::span<const std::string> args, std::ostream& out,
                   const indextool::ProgressOutput& progress);

}  // namespace korvante::datatool
