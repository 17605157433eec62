#pragma once
// The end of the emulated program. DOS function 4Ch (and everything that ends the program
// through it) throws this; it unwinds out of the CPU loop to the host, which restores the
// terminal and exits with the code.

#include <cstdint>

namespace korvante::dos {

struct ProgramExit {
    int code = 0;
};

}  // namespace korvante::dos
