// The korvante executable.

#include <string_view>
#include <vector>

#include "host/korvante_command.h"

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer checks a process at its end from a tracer it starts, which a confined
// run may not: sanitizer builds leave leaks unchecked unless ASAN_OPTIONS asks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return korvante::host::korvante_command(args, korvante::host::ProcessWalls::PutUp);
}
