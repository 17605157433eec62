/*
 * Turns a path into an open binary stream plus its byte count, refusing missing paths, directories
 * and other non-regular files before anything is opened.
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tool_error.h"

namespace korvante::indextool {

InputFile open_input_file(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        throw ToolError("cannot read " + path.string() + ": no such file");
    if (std::filesystem::is_directory(status))
        throw ToolError("cannot read " + path.string() + ": it is a directory");
    if (!std::filesystem::is_regular_file(status))
        throw ToolError("cannot read " + path.string() + ": not a regular file");
    InputFile file;
    file.stream.open(path, std::ios::binary);
    if (!file.stream) throw ToolError("cannot read " + path.string() + ": " + std::strerror(errno));
    // Seeking to the end makes tellg give the byte count; the second seek puts the stream back at
    // offset 0, as the struct promises.
    file.stream.seekg(0, std::ios::end);
    file.size = uint64_t(file.stream.tellg());
    file.stream.seekg(0);
    return file;
}

}  // namespace korvante::indextool
