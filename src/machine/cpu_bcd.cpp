// The decimal and ASCII adjusts (DAA, DAS, AAA, AAS, AAM, AAD).
#include "machine/cpu.h"
#include "machine/cpu_alu.h"

namespace korvante::machine {

void Cpu::daa() {
    uint8_t al = state.al();
    bool cf = state.flag(flags::CF);
    bool af = state.flag(flags::AF);
    uint8_t result = al;
    // The 8086 compares the original AL with 9Fh instead of 99h when AF was already set.
    const uint8_t limit = af ? 0x9F : 0x99;
    if ((al & 0x0F) > 9 || af) {
        result = uint8_t(result + 6);
        af = true;
    }
    if (al > limit || cf) {
        result = uint8_t(result + 0x60);
        cf = true;
    }
    state.set_al(result);
    alu::set_arith(state.flags, uint16_t(alu::szp<8>(result) | (cf ? flags::CF : 0) |
                                         (af ? flags::AF : 0)));
}

void Cpu::das() {
    uint8_t al = state.al();
    bool cf = state.flag(flags::CF);
    bool af = state.flag(flags::AF);
    uint8_t result = al;
    const uint8_t limit = af ? 0x9F : 0x99;  // as for DAA
    if ((al & 0x0F) > 9 || af) {
        result = uint8_t(result - 6);
        af = true;
    }
    if (al > limit || cf) {
        result = uint8_t(result - 0x60);
        cf = true;
    }
    state.set_al(result);
    alu::set_arith(state.flags, uint16_t(alu::szp<8>(result) | (cf ? flags::CF : 0) |
                                         (af ? flags::AF : 0)));
}

void Cpu::aaa() {
    bool adjust = (state.al() & 0x0F) > 9 || state.flag(flags::AF);
    uint8_t al = state.al();
    if (adjust) {
        al = uint8_t(al + 6);
        state.set_ah(uint8_t(state.ah() + 1));
    }
    state.set_al(uint8_t(al & 0x0F));
    alu::set_arith(state.flags, uint16_t(alu::szp<8>(al & 0x0F) |
                                         (adjust ? flags::AF | flags::CF : 0)));
}

void Cpu::aas() {
    bool adjust = (state.al() & 0x0F) > 9 || state.flag(flags::AF);
    uint8_t al = state.al();
    if (adjust) {
        al = uint8_t(al - 6);
        state.set_ah(uint8_t(state.ah() - 1));
    }
    state.set_al(uint8_t(al & 0x0F));
    alu::set_arith(state.flags, uint16_t(alu::szp<8>(al & 0x0F) |
                                         (adjust ? flags::AF | flags::CF : 0)));
}

Cpu::Outcome Cpu::aam(uint8_t base) {
    // AAM divides like DIV, with a high half of zero: by 0 it fails, with the flags of
    // 0 - 0 (ZF and PF set, SF clear) whatever AL holds.
    if (base == 0) return divide_overflow<8>(0, 0);
    uint8_t al = state.al();
    state.set_ah(uint8_t(al / base));
    state.set_al(uint8_t(al % base));
    alu::set_arith(state.flags, alu::szp<8>(state.al()));
    return Outcome::Next;
}

void Cpu::aad(uint8_t base) {
    uint8_t al = uint8_t(state.al() + state.ah() * base);
    state.regs[AX] = al;
    alu::set_arith(state.flags, alu::szp<8>(al));
}

}  // namespace korvante::machine
