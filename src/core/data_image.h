#pragma once
// The run-time's initial data area and code segment, as the executable brings them:
// fixed cells with their delivered values, the title screen, the end markers, and the
// stubs and bootstrap in the run-time's own part of the code segment.

#include <cstdint>

#include "machine/memory.h"

namespace korvante::core {

// Writes the delivered values of the data area's cells (module extension, register table
// pointer, fatal report line and divisors, hex digits, attributes, new file template,
// empty block buffers, title screen, end marker).
void write_data_image(machine::Memory& memory);

// Writes the title screen (25 rows of ScreenText) at its cell.
void write_title_screen(machine::Memory& memory);

}  // namespace korvante::core
