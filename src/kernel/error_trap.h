#pragma once
// Where errors go: the module's ErrorTrap, or the fatal report.

#include <cstdint>

#include "kernel/service.h"

namespace korvante::kernel {

struct Runtime;
class OperandStream;

// SET_ERROR_TRAP (EEh).
ServiceResult set_error_trap(OperandStream& operands, Runtime& rt);

// The common error entry, once the failing service has been left: with the trap armed,
// continues the module at its handler (AX = code, BX = CX = call_offset, R0 = code, the
// patch location filled); without it, the fatal report. Sets the CPU state; the gate
// returns to the CPU afterwards.
void enter_error(Runtime& rt, uint8_t code);

}  // namespace korvante::kernel
