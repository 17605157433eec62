#pragma once
// korvante-data import: rows of CSV or JSON lines files into a new data file, as the
// application writes it.

#include <ostream>
#include <span>
#include <string>

namespace korvante::datatool {

// Writes a new data file from CSV or JSON lines rows; gives the exit status.
int import_command(std::span<const std::string> args, std::ostream& out);

}  // namespace korvante::datatool
