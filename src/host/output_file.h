#pragma once
// Files the host writes for the user: screens, attributes, pictures.

#include <filesystem>
#include <string_view>

namespace korvante::host {

// Replaces the file's contents. Throws std::runtime_error with a message naming the file
// and the reason when it cannot.
void write_output_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace korvante::host
