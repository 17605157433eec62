#pragma once
// The start-up: everything the run-time prepares once before the bootstrap runs.

#include <cstdint>

#include "dos/dos.h"

namespace korvante::kernel {
struct Runtime;
}

namespace korvante::core {

// Runs every start-up step in order, up to (not including) the bootstrap. Leaves the CPU
// registers as the bootstrap expects them: DS = the data area, ES = the PSP, the stack.
void start_up(kernel::Runtime& rt);

// The country cells from DOS 38h's buffer, which may be in the DOS 2 or the DOS 3 layout.
void apply_country_settings(kernel::Runtime& rt, const dos::Result<dos::CountryBuffer>& info);

// The PathList from the environment block's PATH value.
void build_path_list(kernel::Runtime& rt);

}  // namespace korvante::core
