#pragma once
// Writing a file so that it is either whole or untouched: the bytes go to a new file in
// the same directory, which is flushed to the disk and then renamed over the target; the
// directory is flushed too, so the rename survives a crash.

#include <cstdint>
#include <filesystem>
#include <span>

namespace korvante::indextool {

// Throws ToolError (exit status 2) when the file cannot be written; the target is then
// as it was. A new file gets the permissions a new file of the user gets, a replaced one
// keeps its own.
void write_file_atomically(const std::filesystem::path& target, std::span<const uint8_t> bytes);

}  // namespace korvante::indextool
