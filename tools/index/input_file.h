#pragma once
// Opening a file the tool reads: it must be a regular file, and its size is known before
// the first read.

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace korvante::indextool {

struct InputFile {
    std::ifstream stream;  // at offset 0
    uint64_t size = 0;
};

// Throws ToolError (exit status 2) naming the file and why it cannot be read.
InputFile open_input_file(const std::filesystem::path& path);

}  // namespace korvante::indextool
