#pragma once
// Files the host writes for the user: screens, attributes, pictures, the trace.

#include <filesystem>
#include <string_view>

namespace korvante::host {

// Replaces the file's contents. Throws std::runtime_error with a message naming the file
// and the reason when it cannot.
void write_output_file(const std::filesystem::path& path, std::string_view contents);

// Checks before a run that the file can be written at its end, so that no session is
// worked through for nothing; throws std::runtime_error like write_output_file when it
// cannot. The file is left as it was: a file made for the check is removed again, and a
// device or pipe is only checked for the right to write, never opened.
void check_output_file(const std::filesystem::path& path);

}  // namespace korvante::host
