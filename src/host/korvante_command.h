#pragma once
// The korvante command from start to end: the command line, the printer, the run in the
// terminal or headless, the screen files, and the exit status.

#include <span>
#include <string_view>

namespace korvante::host {

int korvante_command(std::span<const std::string_view> args);

}  // namespace korvante::host
