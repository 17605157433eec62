#pragma once
// The 8086's one megabyte of memory.
//
// Physical address = (segment * 16 + offset) mod 2^20, as on a PC whose address line 20
// is off. A word access at offset FFFFh takes its high byte from offset 0000h of the same
// segment, as the 8086 does. Nothing here can touch memory outside the array.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvante::machine {

inline constexpr uint32_t kMemorySize = 0x100000;
inline constexpr uint32_t kAddressMask = kMemorySize - 1;

constexpr uint32_t linear_address(uint16_t segment, uint16_t offset) {
    return ((uint32_t(segment) << 4) + offset) & kAddressMask;
}

class Memory {
public:
    Memory() { bytes_.fill(0); }

    uint8_t read8(uint32_t linear) const { return bytes_[linear & kAddressMask]; }
    void write8(uint32_t linear, uint8_t value) { bytes_[linear & kAddressMask] = value; }

    uint8_t read8(uint16_t segment, uint16_t offset) const {
        return bytes_[linear_address(segment, offset)];
    }
    void write8(uint16_t segment, uint16_t offset, uint8_t value) {
        bytes_[linear_address(segment, offset)] = value;
    }
    uint16_t read16(uint16_t segment, uint16_t offset) const {
        return uint16_t(read8(segment, offset) |
                        (read8(segment, uint16_t(offset + 1)) << 8));
    }
    void write16(uint16_t segment, uint16_t offset, uint16_t value) {
        write8(segment, offset, uint8_t(value));
        write8(segment, uint16_t(offset + 1), uint8_t(value >> 8));
    }

    // Block copies wrap inside the segment, byte by byte, like a string instruction would.
    void read_block(uint16_t segment, uint16_t offset, std::span<uint8_t> out) const {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = read8(segment, uint16_t(offset + i));
    }
    void write_block(uint16_t segment, uint16_t offset, std::span<const uint8_t> in) {
        for (std::size_t i = 0; i < in.size(); ++i)
            write8(segment, uint16_t(offset + i), in[i]);
    }
    void write_text(uint16_t segment, uint16_t offset, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            write8(segment, uint16_t(offset + i), uint8_t(text[i]));
    }
    void fill(uint16_t segment, uint16_t offset, std::size_t count, uint8_t value) {
        for (std::size_t i = 0; i < count; ++i)
            write8(segment, uint16_t(offset + i), value);
    }

    // Direct access for the CPU's fast paths and for bulk readers such as the screen
    // front end. Callers index with a linear address below kMemorySize.
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }

private:
    std::array<uint8_t, kMemorySize> bytes_;
};

}  // namespace korvante::machine
