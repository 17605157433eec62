#pragma once
// Records into an SQLite database: a table for each record kind, named after it, with the
// column record (the record's number, the primary key) and a column for each field typed
// as the layout says: TEXT for text and dates (YYYY-MM-DD), INTEGER for numbers without
// decimals, REAL for numbers with decimals.

#include <filesystem>
#include <vector>

#include "records.h"

namespace korvante::datatool {

// Writes a new database at `target` through a temporary file renamed into place, so a
// failure leaves nothing. Throws ToolError (exit status 2) when it cannot be written.
// A progress bar follows the rows written.
void write_sqlite(const std::filesystem::path& target, const Layout& layout,
                  const std::vector<Record>& records, const indextool::ProgressOutput& progress);

}  // namespace korvante::datatool
