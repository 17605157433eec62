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
        record(kind<kBits>(Add), a, b, r);
    }
    template <unsigned kBits>
    [[gnu::always_inline]] void subtracted(unsigned a, unsigned b, unsigned r) {
        record(kind<kBits>(Sub), a, b, r);
    }
    // AND, OR, XOR, TEST: CF, OF and AF clear.
    template <unsigned kBits>
    [[gnu::always_inline]] void logic(unsigned r) {
        record(kind<kBits>(Logic), 0, 0, r);
    }
    // SHL, SHR and SAR: CF and OF as the shift left them, AF clear.
    template <unsigned kBits>
    [[gnu::always_inline]] void shifted(unsigned r, unsigned cf, unsigned of) {
        record(kind<kBits>(Shift), cf | (of << 11), 0, r);
    }
    // INC and DEC: as an add or subtract of 1 that keeps CF.
    template <unsigned kBits>
    [[gnu::always_inline]] void incremented(unsigned a, unsigned r) {
        keep_carry();
        record(kind<kBits>(Inc), a, 1, r);
    }
    template <unsigned kBits>
    [[gnu::always_inline]] void decremented(unsigned a, unsigned r) {
        keep_carry();
        record(kind<kBits>(Dec), a, 1, r);
    }

    [[gnu::always_inline]] bool cf() const {
        switch (kind_) {
        case Add: case Sub: return (r_ >> 8) & 1;
        case Add | kWord: case Sub | kWord: return (r_ >> 16) & 1;
        case Logic: case Logic | kWord: return false;
        case Shift: case Shift | kWord: return (a_ & flags::CF) != 0;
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
    // What the last result was. A kind is its family, plus kWord for a word result.
    enum Family : uint8_t {
        Settled = 0, Add = 2, Sub = 4, Logic = 6, Inc = 8, Dec = 10, Shift = 12,
    };
    static constexpr uint8_t kWord = 1;

    template <unsigned kBits>
    static constexpr uint8_t kind(Family family) {
        return uint8_t(family | (kBits == 16 ? kWord : 0));
    }
    [[gnu::always_inline]] bool wide() const { return (kind_ & kWord) != 0; }
    [[gnu::always_inline]] void record(uint8_t kind, unsigned a, unsigned b, unsigned r) {
        kind_ = kind;
        a_ = a;
        b_ = b;
        r_ = r;
    }
    [[gnu::always_inline]] void keep_carry() { word_ = uint16_t((word_ & ~flags::CF) | (cf() ? flags::CF : 0)); }

    // Out of line and by value, so that the loop's copy never has to leave its registers.
    [[gnu::noinline]] static uint16_t settle(uint8_t kind, unsigned a, unsigned b, unsigned r,
                                             uint16_t word) {
        return uint16_t((word & ~alu::kArith) | arith(kind, a, b, r, word));
    }
    static uint16_t arith(uint8_t kind, unsigned a, unsigned b, unsigned r, uint16_t word) {
        const Family family = Family(kind & ~kWord);
        return (kind & kWord) ? arith_of<16>(family, a, b, r, word)
                              : arith_of<8>(family, a, b, r, word);
    }
    template <unsigned kBits>
    static uint16_t arith_of(Family family, unsigned a, unsigned b, unsigned r, uint16_t word) {
        const uint16_t kept_cf = uint16_t(word & flags::CF);
        switch (family) {
        case Add: return alu::add_flags<kBits>(a, b, r);
        case Sub: return alu::sub_flags<kBits>(a, b, r);
        case Logic: return alu::szp<kBits>(r);
        case Shift: return uint16_t(alu::szp<kBits>(r) | a);  // a holds CF and OF
        case Inc: return uint16_t((alu::add_flags<kBits>(a, b, r) & ~flags::CF) | kept_cf);
        case Dec: return uint16_t((alu::sub_flags<kBits>(a, b, r) & ~flags::CF) | kept_cf);
        case Settled: break;
        }
        return uint16_t(word & alu::kArith);
    }

    uint16_t word_;
    uint8_t kind_ = Settled;
    unsigned a_ = 0, b_ = 0, r_ = 0;
};

}  // namespace korvante::machine
