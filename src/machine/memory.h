#pragma once
// The 8086's one megabyte of memory.
//
// Physical address = (segment * 16 + offset) mod 2^20, as on a PC whose address line 20
// is off. A word access at offset FFFFh takes its high byte from offset 0000h of the same
// segment, as the 8086 does. Nothing here can touch memory outside the array.

#include <algorithm>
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

    // Where count bytes from segment:offset lie in the array, in order: up to three
    // pieces, because a transfer wraps at the end of its segment and, for a segment near
    // the top, at the end of the megabyte. For transfers straight to and from the host.
    struct Pieces {
        std::array<std::span<uint8_t>, 3> part;
        std::size_t count = 0;
        std::span<const std::span<uint8_t>> all() const { return {part.data(), count}; }
    };
    Pieces pieces(uint16_t segment, uint16_t offset, uint16_t count) {
        Pieces out;
        // The part up to the segment's end, then the part from its start.
        const uint32_t first = std::min<uint32_t>(count, 0x10000u - offset);
        const uint32_t parts[2][2] = {{offset, first}, {0, count - first}};
        for (const auto& [start, size] : parts) {
            uint32_t linear = linear_address(segment, uint16_t(start));
            for (uint32_t left = size; left > 0; linear = 0) {
                const uint32_t run = std::min(left, kMemorySize - linear);
                out.part[out.count++] = std::span<uint8_t>(bytes_.data() + linear, run);
                left -= run;
            }
        }
        return out;
    }

    // Where count bytes from segment:offset lie in one run of the array: their first byte,
    // or null when they wrap round the end of the segment or of the megabyte (the
    // byte-wise copies above take those). For loops and copies over a block in place.
    uint8_t* contiguous(uint16_t segment, uint16_t offset, std::size_t count) {
        return in_one_run(segment, offset, count) ? bytes_.data() + linear_address(segment, offset)
                                                  : nullptr;
    }
    const uint8_t* contiguous(uint16_t segment, uint16_t offset, std::size_t count) const {
        return in_one_run(segment, offset, count) ? bytes_.data() + linear_address(segment, offset)
                                                  : nullptr;
    }

    // Direct access for the CPU's fast paths and for bulk readers such as the screen
    // front end. Callers index with a linear address below kMemorySize.
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }

private:
    static bool in_one_run(uint16_t segment, uint16_t offset, std::size_t count) {
        return offset + count <= 0x10000u && linear_address(segment, offset) + count <= kMemorySize;
    }

    std::array<uint8_t, kMemorySize> bytes_;
};

}  // namespace korvante::machine
