#pragma once
// The run-time's state that every service shares: the emulated machine and DOS it runs
// on, the call in progress, the error trap, what more than one subsystem reads, and each
// subsystem's own C++ state (see kernel/subsystem_state.h). Cells that module code can see
// live in emulated memory, at the offsets of kernel/memory_image.h, and are read and
// written through the accessors here.

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "kernel/memory_image.h"
#include "kernel/subsystem_state.h"
#include "machine/machine.h"

namespace korvante::kernel {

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

// What one subsystem sets and a lower one reads; a higher layer's own state stays in its
// folder.
struct SharedState {
    // Where the declared ScreenText starts: set by SCREEN_DEFINE, read by the resolver to
    // place screen variables. Its rows are kScreenColumns bytes (kernel/memory_image.h).
    uint16_t screen_base = 0;
};

struct Runtime {
    Runtime(machine::Machine& m, dos::Dos& d) : machine(m), memory(m.memory), dos(d) {}
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    machine::Machine& machine;
    machine::Memory& memory;
    dos::Dos& dos;

    GateState gate;
    ErrorTrap trap;
    SharedState shared;

    // Lines for the user outside the emulated screen (why a module file could not be
    // loaded, ...); the front end shows them after the run.
    std::vector<std::string> notices;

    // A subsystem's own state (one of each type, created with the run-time).
    template <class T>
    T& state() {
        return states_.get<T>();
    }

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

private:
    SubsystemStates states_;
};

}  // namespace korvante::kernel
