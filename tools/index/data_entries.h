#pragma once
// The entries an index gets from the records of a data file, for create and rebuild.

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "command_arguments.h"
#include "data_file.h"
#include "index_builder.h"
#include "progress.h"

namespace korvante::indextool {

// The entries for the records of DATAFILE (those --where selects, read as --random says)
// with the key columns, and the header's data-end block for them (settings.data_end). A
// key that cannot stand in an index, a data file beyond the block numbers and a data file
// that is the index itself stop it (ToolError).
EntryList read_data_entries(const std::filesystem::path& data_path,
                            const std::filesystem::path& index_path, const KeyColumns& key,
                            const Arguments& args, BuildSettings& settings, std::ostream& err,
                            const ProgressOutput& progress);

}  // namespace korvante::indextool
