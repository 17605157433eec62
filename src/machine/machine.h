#pragma once
// The emulated PC as one object: memory, ports and the CPU wired together. It is large
// (the whole megabyte lives inside), so make it with std::make_unique.

#include "machine/cpu.h"
#include "machine/memory.h"
#include "machine/ports.h"

namespace korvante::machine {

struct Machine {
    Memory memory;
    Ports ports;
    Cpu cpu{memory, ports};
};

}  // namespace korvante::machine
