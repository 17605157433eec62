#pragma once
// The two operand widths of the 8086, byte and word, as one traits type: the interpreter
// writes each instruction family once over Width<kBits> and instantiates it for both.
//
// A width knows its mask and sign bit, where its registers live inside the word registers
// (AL is the low byte of AX, AH the high byte) and how a value of its size lies in memory:
// low byte first, the high byte of a word at FFFFh coming from offset 0000h of the same
// segment.

#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "machine/memory.h"

namespace korvante::machine {

// Byte registers are addressed inside the word registers' array, which needs a
// little-endian host.
static_assert(std::endian::native == std::endian::little,
              "byte registers are addressed inside the word registers");

template <unsigned kBitCount>
struct Width {
    static_assert(kBitCount == 8 || kBitCount == 16, "the 8086 has byte and word operands");
    static constexpr unsigned kBits = kBitCount;

    using T = std::conditional_t<kBits == 8, uint8_t, uint16_t>;
    using Signed = std::conditional_t<kBits == 8, int8_t, int16_t>;
    // A value of twice the width: the product of MUL, the dividend of DIV.
    using Double = std::conditional_t<kBits == 8, uint16_t, uint32_t>;
    using SignedDouble = std::conditional_t<kBits == 8, int16_t, int32_t>;

    static constexpr unsigned kBytes = kBits / 8;
    static constexpr unsigned kMask = (1u << kBits) - 1;
    static constexpr unsigned kSign = 1u << (kBits - 1);
    // The accumulator (AL or AX), and the register holding the high half of a product or
    // dividend beside it (AH or DX), in this width's register numbering.
    static constexpr uint8_t kAcc = 0;
    static constexpr uint8_t kHigh = kBits == 8 ? 4 : 2;

    // Register number index of this width (AL CL DL BL AH CH DH BH, or AX CX ... DI).
    [[gnu::always_inline]] static T& reg(std::array<uint16_t, 8>& regs, uint8_t index) {
        if constexpr (kBits == 8)
            return reinterpret_cast<uint8_t*>(regs.data())[((index & 3) << 1) | (index >> 2)];
        else
            return regs[index];
    }

    // A value at base + offset, its bytes wrapping inside the segment.
    [[gnu::always_inline]] static T load(const uint8_t* mem, uint32_t base, uint16_t offset) {
        if constexpr (kBits == 8)
            return mem[(base + offset) & kAddressMask];
        else
            return T(mem[(base + offset) & kAddressMask] |
                     (mem[(base + uint16_t(offset + 1)) & kAddressMask] << 8));
    }
    [[gnu::always_inline]] static void store(uint8_t* mem, uint32_t base, uint16_t offset,
                                             T value) {
        mem[(base + offset) & kAddressMask] = uint8_t(value);
        if constexpr (kBits == 16)
            mem[(base + uint16_t(offset + 1)) & kAddressMask] = uint8_t(value >> 8);
    }

    // A value at a place already known to lie in one run of memory.
    [[gnu::always_inline]] static T load_at(const uint8_t* p) {
        if constexpr (kBits == 8)
            return p[0];
        else
            return T(p[0] | (p[1] << 8));
    }
    [[gnu::always_inline]] static void store_at(uint8_t* p, T value) {
        p[0] = uint8_t(value);
        if constexpr (kBits == 16) p[1] = uint8_t(value >> 8);
    }
};

using Byte = Width<8>;
using Word = Width<16>;

}  // namespace korvante::machine
