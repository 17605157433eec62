#pragma once
// Arithmetic and logic with the flags the 8086 leaves behind: sign, zero and parity of a
// byte come from one table look-up. The dispatch loop works these out late (see
// cpu_lazy_flags.h); the out-of-line families set them at once.

#include <array>
#include <cstdint>

#include "machine/cpu.h"
#include "machine/cpu_width.h"

namespace korvante::machine::alu {

inline constexpr uint16_t kArith = flags::CF | flags::PF | flags::AF | flags::ZF |
                                   flags::SF | flags::OF;

// SF, ZF and PF for every byte result.
inline constexpr std::array<uint8_t, 256> kSzp8 = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned bits = 0;
        for (unsigned b = v; b; b >>= 1) bits += b & 1;
        uint8_t f = (bits & 1) ? 0 : uint8_t(flags::PF);
        if (v == 0) f |= uint8_t(flags::ZF);
        if (v & 0x80) f |= uint8_t(flags::SF);
        t[v] = f;
    }
    return t;
}();

// SF, ZF and PF of a result of the width, the bits above it ignored.
template <unsigned kBits>
inline uint16_t szp(unsigned result) {
    using W = Width<kBits>;
    if constexpr (kBits == 8) {
        return kSzp8[result & W::kMask];
    } else {
        uint16_t f = uint16_t(kSzp8[result & 0xFF] & flags::PF);
        if ((result & W::kMask) == 0) f |= flags::ZF;
        if (result & W::kSign) f |= flags::SF;
        return f;
    }
}
// The word form under a name of its own, for callers outside the interpreter.
inline uint16_t szp16(unsigned result) { return szp<16>(result); }

inline void set_arith(uint16_t& f, uint16_t computed) {
    f = uint16_t((f & ~kArith) | computed);
}

// The eight operations of opcodes 00h-3Fh and of groups 80h-83h, by their reg field.
enum Op : uint8_t { ADD, OR, ADC, SBB, AND, SUB, XOR, CMP };

// The flags of r = a + b (+ carry) and of r = a - b (- borrow), with r not yet cut to
// size: the bit above the top one is the carry or the borrow.
template <unsigned kBits>
inline uint16_t add_flags(unsigned a, unsigned b, unsigned r) {
    constexpr unsigned kSign = Width<kBits>::kSign;
    return uint16_t(szp<kBits>(r) | ((r >> kBits) & 1) | ((a ^ b ^ r) & 0x10) |
                    ((((r ^ a) & (r ^ b) & kSign) >> (kBits - 1)) << 11));
}
template <unsigned kBits>
inline uint16_t sub_flags(unsigned a, unsigned b, unsigned r) {
    constexpr unsigned kSign = Width<kBits>::kSign;
    return uint16_t(szp<kBits>(r) | ((r >> kBits) & 1) | ((a ^ b ^ r) & 0x10) |
                    ((((a ^ b) & (a ^ r) & kSign) >> (kBits - 1)) << 11));
}

// The operations with their flags set at once, for the out-of-line families.
template <unsigned kBits>
inline typename Width<kBits>::T add(uint16_t& f, unsigned a, unsigned b, unsigned carry) {
    unsigned r = a + b + carry;
    set_arith(f, add_flags<kBits>(a, b, r));
    return typename Width<kBits>::T(r);
}
template <unsigned kBits>
inline typename Width<kBits>::T sub(uint16_t& f, unsigned a, unsigned b, unsigned borrow) {
    unsigned r = a - b - borrow;
    set_arith(f, sub_flags<kBits>(a, b, r));
    return typename Width<kBits>::T(r);
}
// AND, OR, XOR and TEST clear CF, OF and AF.
template <unsigned kBits>
inline typename Width<kBits>::T logic(uint16_t& f, unsigned r) {
    set_arith(f, szp<kBits>(r));
    return typename Width<kBits>::T(r);
}

// The condition of Jcc 70h-7Fh (and of its alias 60h-6Fh) by the opcode's low nibble.
inline bool condition(uint16_t f, uint8_t cc) {
    bool r;
    switch (cc >> 1) {
    case 0: r = f & flags::OF; break;
    case 1: r = f & flags::CF; break;
    case 2: r = f & flags::ZF; break;
    case 3: r = f & (flags::CF | flags::ZF); break;
    case 4: r = f & flags::SF; break;
    case 5: r = f & flags::PF; break;
    case 6: r = bool(f & flags::SF) != bool(f & flags::OF); break;
    default: r = (f & flags::ZF) || (bool(f & flags::SF) != bool(f & flags::OF)); break;
    }
    return (cc & 1) ? !r : r;
}

}  // namespace korvante::machine::alu
