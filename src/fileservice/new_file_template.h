#pragma once
// new_file_template: the 37 bytes that FCMD_NEW_HEADER copies into a buffer before a file
// is opened or created. Module code may change them in the data area; the run-time only
// reads them.

#include <array>
#include <cstdint>

#include "machine/memory.h"

namespace korvante::fileservice {

inline constexpr uint16_t kNewFileTemplateLength = 37;
// Bytes of the template that OPEN_FILE and CREATE_FILE take into the FileControlBlock.
inline constexpr uint16_t kTemplateKind = 0x20;          // fcb_kind: "D", or "S" for shared
inline constexpr uint16_t kTemplateRandomByte = 0x24;    // fcb_template_byte of a random file

// The mark "NP", a free-block chain of FFFEh, the kind letter "D" and the byte 09h.
inline constexpr std::array<uint8_t, kNewFileTemplateLength> kNewFileTemplate = {
    0x4E, 0x50, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x44, 0x01, 0x00, 0x28, 0x09};
static_assert(kNewFileTemplate[kTemplateKind] == 'D');

// Writes the template as delivered at its cell.
void write_new_file_template(machine::Memory& memory);

}  // namespace korvante::fileservice
