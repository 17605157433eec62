#pragma once
// Arithmetic and logic with the flags the 8086 leaves behind, computed eagerly but cheaply:
// sign, zero and parity of a byte come from one table look-up.

#include <array>
#include <cstdint>

#include "machine/cpu.h"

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

inline uint16_t szp8(unsigned result) { return kSzp8[result & 0xFF]; }
inline uint16_t szp16(unsigned result) {
    uint16_t f = uint16_t(kSzp8[result & 0xFF] & flags::PF);
    if ((result & 0xFFFF) == 0) f |= flags::ZF;
    if (result & 0x8000) f |= flags::SF;
    return f;
}

inline void set_arith(uint16_t& f, uint16_t computed) {
    f = uint16_t((f & ~kArith) | computed);
}

// The eight operations of opcodes 00h-3Fh and of groups 80h-83h, by their reg field.
enum Op : uint8_t { ADD, OR, ADC, SBB, AND, SUB, XOR, CMP };

inline uint8_t add8(uint16_t& f, unsigned a, unsigned b, unsigned carry) {
    unsigned r = a + b + carry;
    set_arith(f, uint16_t(szp8(r) | ((r >> 8) & 1) | ((a ^ b ^ r) & 0x10) |
                          (((r ^ a) & (r ^ b) & 0x80) << 4)));
    return uint8_t(r);
}
inline uint16_t add16(uint16_t& f, unsigned a, unsigned b, unsigned carry) {
    unsigned r = a + b + carry;
    set_arith(f, uint16_t(szp16(r) | ((r >> 16) & 1) | ((a ^ b ^ r) & 0x10) |
                          (((r ^ a) & (r ^ b) & 0x8000) >> 4)));
    return uint16_t(r);
}
inline uint8_t sub8(uint16_t& f, unsigned a, unsigned b, unsigned borrow) {
    unsigned r = a - b - borrow;
    set_arith(f, uint16_t(szp8(r) | ((r >> 8) & 1) | ((a ^ b ^ r) & 0x10) |
                          (((a ^ b) & (a ^ r) & 0x80) << 4)));
    return uint8_t(r);
}
inline uint16_t sub16(uint16_t& f, unsigned a, unsigned b, unsigned borrow) {
    unsigned r = a - b - borrow;
    set_arith(f, uint16_t(szp16(r) | ((r >> 16) & 1) | ((a ^ b ^ r) & 0x10) |
                          (((a ^ b) & (a ^ r) & 0x8000) >> 4)));
    return uint16_t(r);
}
// AND, OR, XOR and TEST clear CF, OF and AF.
inline uint8_t logic8(uint16_t& f, unsigned r) {
    set_arith(f, szp8(r));
    return uint8_t(r);
}
inline uint16_t logic16(uint16_t& f, unsigned r) {
    set_arith(f, szp16(r));
    return uint16_t(r);
}

template <uint8_t kOp>
inline uint8_t op8(uint16_t& f, uint8_t a, uint8_t b) {
    if constexpr (kOp == ADD) return add8(f, a, b, 0);
    if constexpr (kOp == OR) return logic8(f, unsigned(a | b));
    if constexpr (kOp == ADC) return add8(f, a, b, f & flags::CF);
    if constexpr (kOp == SBB) return sub8(f, a, b, f & flags::CF);
    if constexpr (kOp == AND) return logic8(f, unsigned(a & b));
    if constexpr (kOp == SUB || kOp == CMP) return sub8(f, a, b, 0);
    if constexpr (kOp == XOR) return logic8(f, unsigned(a ^ b));
}
template <uint8_t kOp>
inline uint16_t op16(uint16_t& f, uint16_t a, uint16_t b) {
    if constexpr (kOp == ADD) return add16(f, a, b, 0);
    if constexpr (kOp == OR) return logic16(f, unsigned(a | b));
    if constexpr (kOp == ADC) return add16(f, a, b, f & flags::CF);
    if constexpr (kOp == SBB) return sub16(f, a, b, f & flags::CF);
    if constexpr (kOp == AND) return logic16(f, unsigned(a & b));
    if constexpr (kOp == SUB || kOp == CMP) return sub16(f, a, b, 0);
    if constexpr (kOp == XOR) return logic16(f, unsigned(a ^ b));
}

// The same, with the operation known only at run time (the immediate groups).
[[gnu::always_inline]] inline uint8_t op8(uint16_t& f, uint8_t op, uint8_t a, uint8_t b) {
    switch (op) {
    case ADD: return op8<ADD>(f, a, b);
    case OR: return op8<OR>(f, a, b);
    case ADC: return op8<ADC>(f, a, b);
    case SBB: return op8<SBB>(f, a, b);
    case AND: return op8<AND>(f, a, b);
    case SUB: return op8<SUB>(f, a, b);
    case XOR: return op8<XOR>(f, a, b);
    default: return op8<CMP>(f, a, b);
    }
}
[[gnu::always_inline]] inline uint16_t op16(uint16_t& f, uint8_t op, uint16_t a, uint16_t b) {
    switch (op) {
    case ADD: return op16<ADD>(f, a, b);
    case OR: return op16<OR>(f, a, b);
    case ADC: return op16<ADC>(f, a, b);
    case SBB: return op16<SBB>(f, a, b);
    case AND: return op16<AND>(f, a, b);
    case SUB: return op16<SUB>(f, a, b);
    case XOR: return op16<XOR>(f, a, b);
    default: return op16<CMP>(f, a, b);
    }
}

// INC and DEC leave CF alone.
template <class Result, class Operation>
inline Result keeping_carry(uint16_t& f, Operation operation) {
    uint16_t cf = uint16_t(f & flags::CF);
    Result r = operation();
    f = uint16_t((f & ~flags::CF) | cf);
    return r;
}
inline uint8_t inc8(uint16_t& f, uint8_t a) {
    return keeping_carry<uint8_t>(f, [&] { return add8(f, a, 1, 0); });
}
inline uint8_t dec8(uint16_t& f, uint8_t a) {
    return keeping_carry<uint8_t>(f, [&] { return sub8(f, a, 1, 0); });
}
inline uint16_t inc16(uint16_t& f, uint16_t a) {
    return keeping_carry<uint16_t>(f, [&] { return add16(f, a, 1, 0); });
}
inline uint16_t dec16(uint16_t& f, uint16_t a) {
    return keeping_carry<uint16_t>(f, [&] { return sub16(f, a, 1, 0); });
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
