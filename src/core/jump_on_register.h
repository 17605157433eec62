#pragma once
// JUMP_ON_REGISTER (10h), the compiled form of a multi-way branch: one byte (the register
// in the high nibble, the number of entries n in the low one) and a table of n code
// offsets.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::core {

// v is the register's low byte as a signed number. With 1 <= v <= n the module continues
// at entry v, with status v - 1; otherwise after the table, with status v.
kernel::ServiceResult jump_on_register(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::core
