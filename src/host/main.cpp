// The korvante executable.

#include <string_view>
#include <vector>

#include "host/korvante_command.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return korvante::host::korvante_command(args, korvante::host::ProcessWalls::PutUp);
}
