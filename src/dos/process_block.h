#pragma once
// What DOS puts in front of a program: the environment block and the program segment
// prefix (PSP).

#include <cstdint>
#include <string>

#include "dos/settings.h"
#include "machine/memory.h"

namespace korvante::dos {

namespace psp {
inline constexpr uint16_t kInt20 = 0x00;           // CD 20: the old way to end
inline constexpr uint16_t kMemoryTop = 0x02;       // word: first segment beyond the program
inline constexpr uint16_t kTerminateVector = 0x0A; // far pointers: INT 22h, 23h, 24h at start
inline constexpr uint16_t kBreakVector = 0x0E;
inline constexpr uint16_t kCriticalVector = 0x12;
inline constexpr uint16_t kParent = 0x16;          // word: parent PSP
inline constexpr uint16_t kHandleTable = 0x18;     // 20 bytes: handle -> system file, FFh free
inline constexpr uint16_t kHandleTableSize = 20;
inline constexpr uint16_t kEnvironment = 0x2C;     // word: environment segment
inline constexpr uint16_t kHandleCount = 0x32;     // word
inline constexpr uint16_t kHandleTablePtr = 0x34;  // far pointer to the handle table
inline constexpr uint16_t kDosEntry = 0x50;        // CD 21 CB
inline constexpr uint16_t kFcb1 = 0x5C;
inline constexpr uint16_t kFcb2 = 0x6C;
inline constexpr uint16_t kCommandTail = 0x80;     // length byte, text, 0Dh
inline constexpr uint16_t kSize = 0x100;
inline constexpr uint8_t kHandleFree = 0xFF;
}  // namespace psp

// The environment block's bytes: the variables (PATH only when set), the closing zero,
// the word 0001h and the program's full name, as DOS 3 lays it out. A PATH value too long
// for max_bytes is shortened so that the block still fits.
std::string environment_block(const Settings& settings, std::size_t max_bytes);

// The full DOS name of the running program, as the environment block carries it.
std::string program_name(const Settings& settings);

struct PspFields {
    uint16_t memory_top = 0;
    uint16_t environment = 0;
    uint32_t terminate_vector = 0;  // segment high, offset low
    uint32_t break_vector = 0;
    uint32_t critical_vector = 0;
};

void write_psp(machine::Memory& memory, uint16_t segment, const PspFields& fields);

// Keeps the PSP's handle table in step with the DOS handles it can describe (0-19).
void set_psp_handle(machine::Memory& memory, uint16_t segment, uint16_t handle, bool open);

}  // namespace korvante::dos
