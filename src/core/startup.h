#pragma once
// The start-up: everything the run-time prepares once before the bootstrap runs.

#include <cstdint>

#include "dos/dos.h"

namespace korvante::core {

struct Runtime;

// Runs every start-up step in order, up to (not including) the bootstrap. Leaves the CPU
// registers as the bootstrap expects them: DS = the data area, ES = the PSP, the stack.
void start_up(Runtime& rt);

// Step 5: the country cells from DOS 38h's buffer, which may be in the DOS 2 or the
// DOS 3 layout.
void apply_country_settings(Runtime& rt, const dos::Result<dos::CountryBuffer>& info);

// Step 9: the PathList from the environment block's PATH value.
void build_path_list(Runtime& rt);

}  // namespace korvante::core
