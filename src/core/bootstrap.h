#pragma once
// The run-time's own 8086 code: the entries that vectors 64h and 23h point at, and the
// bootstrap, which runs through the service gate like module code does.

#include <cstdint>
#include <string_view>

#include "machine/memory.h"
#include "machine/rom_stubs.h"

namespace korvante::core {

inline constexpr std::string_view kNotFoundMessage =
    "KORVANTE system not found. Check current device or PATH command.";
inline constexpr std::string_view kStartModule = "ADSTART";

// Writes far jumps at the gate and break entries of the code segment to the ROM stubs
// that run the native handlers.
void write_entry_jumps(machine::Memory& memory, machine::FarPtr gate, machine::FarPtr brk);

// Writes the bootstrap at its offset in the code segment; returns its length in bytes.
uint16_t write_bootstrap(machine::Memory& memory);

}  // namespace korvante::core
