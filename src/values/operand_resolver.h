#pragma once
// Turns a variable operand (descriptor offset and index register) into the address,
// length and type of the variable's text. Every statement that names variables goes
// through here.

#include <cstdint>

#include "kernel/runtime.h"

namespace korvante::values {

struct ResolvedOperand {
    uint16_t address;     // offset in the data segment
    uint8_t length;
    uint8_t type_flags;
    uint8_t decimals;     // low nibble of type_flags
    bool decimals_zero;
};

// resolve_operand: index register 0 means no index register, R0 never serves as one. A
// screen variable resolved while write_target_flag is set marks the screen changed. An
// empty variable raises ERR_EMPTY_VARIABLE, except for POLL_KEY and the statements
// E0h-FFh.
//
// resolve_write_target: resolves an operand the statement is about to write;
// write_target_flag is set for exactly the time of the resolution.
//
// Both are inline around a worker that fills the caller's record: returned from a
// function of its own, a struct this small comes back in a register that the compiler
// assembles through the stack, a stall that every value statement would pay twice.
void resolve_operand_into(kernel::Runtime& rt, uint16_t descriptor, uint8_t index_register,
                          ResolvedOperand& resolved);
void resolve_write_target_into(kernel::Runtime& rt, uint16_t descriptor, uint8_t index_register,
                               ResolvedOperand& resolved);

inline ResolvedOperand resolve_operand(kernel::Runtime& rt, uint16_t descriptor,
                                       uint8_t index_register) {
    ResolvedOperand resolved;
    resolve_operand_into(rt, descriptor, index_register, resolved);
    return resolved;
}

inline ResolvedOperand resolve_write_target(kernel::Runtime& rt, uint16_t descriptor,
                                            uint8_t index_register) {
    ResolvedOperand resolved;
    resolve_write_target_into(rt, descriptor, index_register, resolved);
    return resolved;
}

}  // namespace korvante::values
