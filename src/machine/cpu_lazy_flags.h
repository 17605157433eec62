#pragma once
// The flags word inside the dispatch loop. Most ALU results are overwritten before any
// instruction looks at their flags, so the loop keeps the last result and its operands
// and works the six arithmetic flags out only when something reads them. The control
// flags (TF, IF, DF) and the fixed bits are always current.
//
// This lives in the loop's own variables; CpuState::flags is brought up to date at the
// loop's one hand-over point, before anything outside the loop can see the state.

#include <cstdint>

#include "machine/cpu_alu.h"

namespace korvante::machine {

class LazyFlags {
public:
    explicit LazyFlags(uint16_t word) : word_(word) {}

    // Takes a complete flags word (POPF, IRET, coming back from out-of-line code).
    [[gnu::always_inline]] void load(uint16_t word) {
        word_ = word;
        kind_ = Settled;
    }
    // The complete flags word.
    [[gnu::always_inline]] uint16_t word() {
        if (kind_ != Settled) {
            word_ = settle(kind_, a_, b_, r_, word_);
            kind_ = Settled;
        }
        return word_;
    }

    // TF, IF and DF never wait for a result.
    [[gnu::always_inline]] bool control(uint16_t mask) const { return (word_ & mask) != 0; }
    [[gnu::always_inline]] void set_control(uint16_t mask, bool on) {
        mask = uint16_t(mask & ~alu::kArith);
        word_ = uint16_t(on ? (word_ | mask) : (word_ & ~mask));
    }

    // The result r of a + b (+ carry) or a - b (- borrow), not yet cut to size.
    template <unsigned kBits>
    [[gnu::always_inline]] void added(unsigned a, unsigned b, unsigned r) {
        record(kBits == 8 ? Add8 : Add16, a, b, r);
    }
    template <unsigned kBits>
    [[gnu::always_inline]] void subtracted(unsigned a, unsigned b, unsigned r) {
        record(kBits == 8 ? Sub8 : Sub16, a, b, r);
    }
    // AND, OR, XOR, TEST: CF, OF and AF clear.
    template <unsigned kBits>
    [[gnu::always_inline]] void logic(unsigned r) {
        record(kBits == 8 ? Logic8 : Logic16, 0, 0, r);
    }
    // SHL, SHR and SAR: CF and OF as the shift left them, AF clear.
    template <unsigned kBits>
    [[gnu::always_inline]] void shifted(unsigned r, unsigned cf, unsigned of) {
        record(kBits == 8 ? Shift8 : Shift16, cf | (of << 11), 0, r);
    }
    // INC and DEC: as an add or subtract of 1 that keeps CF.
    template <unsigned kBits>
    [[gnu::always_inline]] void incremented(unsigned a, unsigned r) {
        keep_carry();
        record(kBits == 8 ? Inc8 : Inc16, a, 1, r);
    }
    template <unsigned kBits>
    [[gnu::always_inline]] void decremented(unsigned a, unsigned r) {
        keep_carry();
        record(kBits == 8 ? Dec8 : Dec16, a, 1, r);
    }

    [[gnu::always_inline]] bool cf() const {
        switch (kind_) {
        case Add8: case Sub8: return (r_ >> 8) & 1;
        case Add16: case Sub16: return (r_ >> 16) & 1;
        case Logic8: case Logic16: return false;
        case Shift8: case Shift16: return (a_ & flags::CF) != 0;
        default: return (word_ & flags::CF) != 0;  // settled, or kept by INC/DEC
        }
    }
    [[gnu::always_inline]] bool zf() const {
        if (kind_ == Settled) return (word_ & flags::ZF) != 0;
        return (r_ & (wide() ? 0xFFFFu : 0xFFu)) == 0;
    }
    [[gnu::always_inline]] bool sf() const {
        if (kind_ == Settled) return (word_ & flags::SF) != 0;
        return (r_ >> (wide() ? 15 : 7)) & 1;
    }
    // The condition of Jcc by the low nibble of its opcode.
    [[gnu::always_inline]] bool condition(uint8_t cc) {
        bool r;
        switch (cc >> 1) {
        case 1: r = cf(); break;
        case 2: r = zf(); break;
        case 3: r = cf() || zf(); break;
        case 4: r = sf(); break;
        default: return alu::condition(word(), cc);
        }
        return (cc & 1) ? !r : r;
    }

private:
    // Odd kinds are word sized.
    enum Kind : uint8_t {
        Settled = 0,
        Add8 = 2, Add16, Sub8, Sub16, Logic8, Logic16, Inc8, Inc16, Dec8, Dec16,
        Shift8, Shift16,
    };

    [[gnu::always_inline]] bool wide() const { return (kind_ & 1) != 0; }
    [[gnu::always_inline]] void record(Kind kind, unsigned a, unsigned b, unsigned r) {
        kind_ = kind;
        a_ = a;
        b_ = b;
        r_ = r;
    }
    [[gnu::always_inline]] void keep_carry() { word_ = uint16_t((word_ & ~flags::CF) | (cf() ? flags::CF : 0)); }

    // Out of line and by value, so that the loop's copy never has to leave its registers.
    [[gnu::noinline]] static uint16_t settle(Kind kind, unsigned a, unsigned b, unsigned r,
                                             uint16_t word) {
        return uint16_t((word & ~alu::kArith) | arith(kind, a, b, r, word));
    }
    static uint16_t arith(Kind kind, unsigned a, unsigned b, unsigned r, uint16_t word) {
        const uint16_t kept_cf = uint16_t(word & flags::CF);
        switch (kind) {
        case Add8: return alu::add_flags<8>(a, b, r);
        case Add16: return alu::add_flags<16>(a, b, r);
        case Sub8: return alu::sub_flags<8>(a, b, r);
        case Sub16: return alu::sub_flags<16>(a, b, r);
        case Logic8: return alu::szp<8>(r);
        case Logic16: return alu::szp<16>(r);
        case Shift8: return uint16_t(alu::szp<8>(r) | a);  // a holds CF and OF
        case Shift16: return uint16_t(alu::szp<16>(r) | a);
        case Inc8: return uint16_t((alu::add_flags<8>(a, b, r) & ~flags::CF) | kept_cf);
        case Inc16: return uint16_t((alu::add_flags<16>(a, b, r) & ~flags::CF) | kept_cf);
        case Dec8: return uint16_t((alu::sub_flags<8>(a, b, r) & ~flags::CF) | kept_cf);
        case Dec16: return uint16_t((alu::sub_flags<16>(a, b, r) & ~flags::CF) | kept_cf);
        case Settled: break;
        }
        return uint16_t(word & alu::kArith);
    }

    uint16_t word_;
    Kind kind_ = Settled;
    unsigned a_ = 0, b_ = 0, r_ = 0;
};

}  // namespace korvante::machine
