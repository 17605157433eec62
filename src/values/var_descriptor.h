#pragma once
// The four-byte descriptor through which module code names every variable, read and
// written in place in the data segment.

#include <cstdint>

#include "kernel/data_record.h"

namespace korvante::values {

inline constexpr uint8_t DESC_SCREEN = 0x80;     // data_offset holds column and row
inline constexpr uint8_t DESC_NUMERIC = 0x40;    // decimal number text
inline constexpr uint8_t DESC_AUTO_EXIT = 0x20;  // keyboard entry leaves the field when full
inline constexpr uint8_t kDecimalsMask = 0x0F;   // decimal places of a numeric variable

// Field offsets inside a descriptor.
namespace desc {
inline constexpr uint16_t kTypeFlags = 0;
inline constexpr uint16_t kDataOffset = 1;  // word; a screen variable: column byte, row byte
inline constexpr uint16_t kColumn = 1;
inline constexpr uint16_t kRow = 2;
inline constexpr uint16_t kLength = 3;
inline constexpr uint16_t kSize = 4;
}  // namespace desc

// A typed view of one descriptor at a data-segment offset.
class VarDescriptor : public kernel::DataRecord {
public:
    VarDescriptor(kernel::Runtime& rt, uint16_t offset) : DataRecord(rt, offset) {}

    uint16_t offset() const { return address(); }
    uint8_t type_flags() const { return byte(desc::kTypeFlags); }
    uint16_t data_offset() const { return word(desc::kDataOffset); }
    uint8_t column() const { return byte(desc::kColumn); }
    uint8_t row() const { return byte(desc::kRow); }
    uint8_t length() const { return byte(desc::kLength); }
    void set_length(uint8_t length) { set_byte(desc::kLength, length); }

    bool is_screen() const { return (type_flags() & DESC_SCREEN) != 0; }
    uint8_t decimals() const { return uint8_t(type_flags() & kDecimalsMask); }
};

}  // namespace korvante::values
