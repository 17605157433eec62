#pragma once
// The gate's opcode map: which service owns each of the 256 opcodes. Every statement group
// is wired into the run-time here.

#include "kernel/service.h"

namespace korvante::core {

// The map the gate dispatches through; codes without a service raise ERR_BAD_OPCODE before
// reading any operand.
const kernel::ServiceMap& opcode_map();

}  // namespace korvante::core
