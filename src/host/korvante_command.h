#pragma once
// The korvante command from start to end: the command line, the printer, the run in the
// terminal or headless, the walls the process confines itself in, the screen files, and
// the exit status.

#include <span>
#include <string_view>

namespace korvante::host {

// Whether the process confines itself for the run (host/run_confinement.h): the korvante
// executable does; a caller that runs the command inside a process of its own, which
// goes on afterwards, does not.
enum class ProcessWalls { PutUp, None };

int korvante_command(std::span<const std::string_view> args, ProcessWalls walls);

}  // namespace korvante::host
