#pragma once
// The run-time's state: the emulated machine and DOS it runs on, and the C++ state of each
// subsystem. Cells that module code can see live in emulated memory, at the offsets of
// core/memory_image.h, and are read and written through the accessors here.

#include <cstdint>

#include "core/memory_image.h"
#include "dos/dos.h"
#include "machine/machine.h"
#include "screen/screen_state.h"
#include "values/value_state.h"

namespace korvante::core {

// The call in progress, as the gate took it apart.
struct GateState {
    uint16_t call_offset = 0;    // offset of the opcode byte
    uint8_t current_opcode = 0;
    uint16_t saved_cx = 0;
    uint16_t saved_dx = 0;
};

// SET_ERROR_TRAP's two cells: code offsets, 0 = unset.
struct ErrorTrap {
    uint16_t error_handler = 0;
    uint16_t error_patch = 0;
};

struct Runtime {
    Runtime(machine::Machine& m, dos::Dos& d) : machine(m), memory(m.memory), dos(d) {}

    machine::Machine& machine;
    machine::Memory& memory;
    dos::Dos& dos;

    GateState gate;
    ErrorTrap trap;
    screen::ScreenState screen;
    values::ValueState values;

    // The run-time data area (DS).
    uint8_t data8(uint16_t offset) const { return memory.read8(seg::kData, offset); }
    uint16_t data16(uint16_t offset) const { return memory.read16(seg::kData, offset); }
    void set_data8(uint16_t offset, uint8_t v) { memory.write8(seg::kData, offset, v); }
    void set_data16(uint16_t offset, uint16_t v) { memory.write16(seg::kData, offset, v); }

    // The run-time code segment (CS), shared with module code.
    uint8_t code8(uint16_t offset) const { return memory.read8(seg::kCode, offset); }
    uint16_t code16(uint16_t offset) const { return memory.read16(seg::kCode, offset); }
    void set_code16(uint16_t offset, uint16_t v) { memory.write16(seg::kCode, offset, v); }

    uint8_t current_opcode() const { return gate.current_opcode; }
};

}  // namespace korvante::core
