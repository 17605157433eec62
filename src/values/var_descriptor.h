#pragma once
// The four-byte descriptor through which module code names every variable, read and
// written in place in the data segment.

#include <cstdint>

#include "kernel/runtime.h"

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

// A typed view of one descriptor at a data-segment offset. Offsets wrap inside the
// segment, as the module's own 16-bit addressing would.
class VarDescriptor {
public:
    VarDescriptor(kernel::Runtime& rt, uint16_t offset) : rt_(rt), offset_(offset) {}

    uint16_t offset() const { return offset_; }
    uint8_t type_flags() const { return rt_.data8(at(desc::kTypeFlags)); }
    uint16_t data_offset() const { return rt_.data16(at(desc::kDataOffset)); }
    uint8_t column() const { return rt_.data8(at(desc::kColumn)); }
    uint8_t row() const { return rt_.data8(at(desc::kRow)); }
    uint8_t length() const { return rt_.data8(at(desc::kLength)); }
    void set_length(uint8_t length) { rt_.set_data8(at(desc::kLength), length); }

    bool is_screen() const { return (type_flags() & DESC_SCREEN) != 0; }
    uint8_t decimals() const { return uint8_t(type_flags() & kDecimalsMask); }

private:
    uint16_t at(uint16_t field) const { return uint16_t(offset_ + field); }

    kernel::Runtime& rt_;
    uint16_t offset_;
};

}  // namespace korvante::values
