#pragma once
// A starting layout for a data file, found in the modules that read and write it: the
// variables, counts and literals of their READ_RECORD, WRITE_RECORD, REWRITE_RECORD and
// APPEND_RECORD statements and the read parts of FIND_KEY, found by walking each module's
// code as korvante-inspect does. Each different run of fields becomes a record kind.

#include <filesystem>
#include <string>
#include <vector>

namespace korvante::datatool {

// The TOML text of the proposal. Throws ToolError: exit status 2 when a module cannot be
// read, 1 when no statement of the modules names the file.
std::string propose_layout(const std::string& file_name,
                           const std::vector<std::filesystem::path>& modules);

}  // namespace korvante::datatool
