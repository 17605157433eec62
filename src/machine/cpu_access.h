#pragma once
// The interpreter's hot accessors: instruction fetch, ModR/M decode, operands, the stack.
// Included only by the interpreter's own sources; everything here is inline so that the
// dispatch loop pays no call for an operand.

#include "machine/cpu.h"
#include "machine/cpu_width.h"

namespace korvante::machine {

template <unsigned kBits>
[[gnu::always_inline]] inline typename Width<kBits>::T Cpu::fetch(uint16_t& ip,
                                                                  uint32_t cs_base) const {
    auto value = Width<kBits>::load(mem_, cs_base, ip);
    ip = uint16_t(ip + Width<kBits>::kBytes);
    return value;
}

template <unsigned kBits>
[[gnu::always_inline]] inline typename Width<kBits>::T Cpu::fetch() {
    return fetch<kBits>(state.ip, uint32_t(state.sregs[CS]) << 4);
}

[[gnu::always_inline]] inline uint32_t Cpu::data_base(uint8_t default_seg,
                                                      uint8_t seg_override) const {
    uint8_t seg = seg_override != 0xFF ? seg_override : default_seg;
    return uint32_t(state.sregs[seg]) << 4;
}

[[gnu::always_inline]] inline Cpu::Modrm Cpu::decode_modrm(uint16_t& ip, uint32_t cs_base,
                                                          uint8_t seg_override) const {
    uint8_t byte = fetch<8>(ip, cs_base);
    Modrm m;
    m.reg = uint8_t((byte >> 3) & 7);
    m.rm = uint8_t(byte & 7);
    uint8_t mod = uint8_t(byte >> 6);
    if (mod == 3) {
        m.is_reg = true;
        return m;
    }
    const auto& r = state.regs;
    uint16_t ea = 0;
    uint8_t seg = DS;
    switch (m.rm) {
    case 0: ea = uint16_t(r[BX] + r[SI]); break;
    case 1: ea = uint16_t(r[BX] + r[DI]); break;
    case 2: ea = uint16_t(r[BP] + r[SI]); seg = SS; break;
    case 3: ea = uint16_t(r[BP] + r[DI]); seg = SS; break;
    case 4: ea = r[SI]; break;
    case 5: ea = r[DI]; break;
    case 6:
        if (mod == 0) {
            ea = fetch<16>(ip, cs_base);
        } else {
            ea = r[BP];
            seg = SS;
        }
        break;
    default: ea = r[BX]; break;
    }
    if (mod == 1)
        ea = uint16_t(ea + int8_t(fetch<8>(ip, cs_base)));
    else if (mod == 2)
        ea = uint16_t(ea + fetch<16>(ip, cs_base));
    m.offset = ea;
    m.base = data_base(seg, seg_override);
    return m;
}

template <unsigned kBits>
[[gnu::always_inline]] inline typename Width<kBits>::T& Cpu::reg(uint8_t index) {
    return Width<kBits>::reg(state.regs, index);
}

template <unsigned kBits>
[[gnu::always_inline]] inline typename Width<kBits>::T Cpu::read_mem(uint32_t base,
                                                                     uint16_t offset) const {
    return Width<kBits>::load(mem_, base, offset);
}

template <unsigned kBits>
[[gnu::always_inline]] inline void Cpu::write_mem(uint32_t base, uint16_t offset,
                                                  typename Width<kBits>::T value) {
    Width<kBits>::store(mem_, base, offset, value);
}

template <unsigned kBits>
[[gnu::always_inline]] inline typename Width<kBits>::T Cpu::read_rm(const Modrm& m) {
    return m.is_reg ? reg<kBits>(m.rm) : read_mem<kBits>(m.base, m.offset);
}

template <unsigned kBits>
[[gnu::always_inline]] inline void Cpu::write_rm(const Modrm& m, typename Width<kBits>::T value) {
    if (m.is_reg)
        reg<kBits>(m.rm) = value;
    else
        write_mem<kBits>(m.base, m.offset, value);
}

[[gnu::always_inline]] inline void Cpu::push(uint16_t value) {
    // SP is decremented first, so PUSH SP stores the new value, as the 8086 does.
    state.regs[SP] = uint16_t(state.regs[SP] - 2);
    write_mem<16>(uint32_t(state.sregs[SS]) << 4, state.regs[SP], value);
}

[[gnu::always_inline]] inline uint16_t Cpu::pop() {
    uint16_t value = read_mem<16>(uint32_t(state.sregs[SS]) << 4, state.regs[SP]);
    state.regs[SP] = uint16_t(state.regs[SP] + 2);
    return value;
}

}  // namespace korvante::machine
