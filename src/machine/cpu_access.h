#pragma once
// The interpreter's hot accessors: instruction fetch, ModR/M decode, operands, the stack.
// Included only by the interpreter's own sources; everything here is inline so that the
// dispatch loop pays no call for an operand.

#include <bit>

#include "machine/cpu.h"

namespace korvante::machine {

// Byte registers live inside the word registers (AL is the low byte of AX); the
// interpreter reaches them through the array's bytes, which needs a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "byte registers are addressed inside the word registers");

[[gnu::always_inline]] inline uint8_t Cpu::fetch8(uint16_t& ip, uint32_t cs_base) const {
    uint8_t value = mem_[(cs_base + ip) & kAddressMask];
    ip = uint16_t(ip + 1);
    return value;
}

[[gnu::always_inline]] inline uint16_t Cpu::fetch16(uint16_t& ip, uint32_t cs_base) const {
    uint8_t lo = fetch8(ip, cs_base);
    return uint16_t(lo | (fetch8(ip, cs_base) << 8));
}

[[gnu::always_inline]] inline uint32_t Cpu::data_base(uint8_t default_seg,
                                                      uint8_t seg_override) const {
    uint8_t seg = seg_override != 0xFF ? seg_override : default_seg;
    return uint32_t(state.sregs[seg]) << 4;
}

[[gnu::always_inline]] inline Cpu::Modrm Cpu::decode_modrm(uint16_t& ip, uint32_t cs_base,
                                                          uint8_t seg_override) const {
    uint8_t byte = fetch8(ip, cs_base);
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
            ea = fetch16(ip, cs_base);
        } else {
            ea = r[BP];
            seg = SS;
        }
        break;
    default: ea = r[BX]; break;
    }
    if (mod == 1)
        ea = uint16_t(ea + int8_t(fetch8(ip, cs_base)));
    else if (mod == 2)
        ea = uint16_t(ea + fetch16(ip, cs_base));
    m.offset = ea;
    m.base = data_base(seg, seg_override);
    return m;
}

[[gnu::always_inline]] inline uint8_t& Cpu::reg8(uint8_t index) {
    return reinterpret_cast<uint8_t*>(state.regs.data())[((index & 3) << 1) | (index >> 2)];
}

[[gnu::always_inline]] inline uint16_t Cpu::read_mem16(uint32_t base, uint16_t offset) const {
    // The high byte comes from offset + 1 inside the same segment, so a word at FFFFh wraps.
    return uint16_t(mem_[(base + offset) & kAddressMask] |
                    (mem_[(base + uint16_t(offset + 1)) & kAddressMask] << 8));
}

[[gnu::always_inline]] inline void Cpu::write_mem16(uint32_t base, uint16_t offset, uint16_t value) {
    mem_[(base + offset) & kAddressMask] = uint8_t(value);
    mem_[(base + uint16_t(offset + 1)) & kAddressMask] = uint8_t(value >> 8);
}

[[gnu::always_inline]] inline uint8_t Cpu::read_rm8(const Modrm& m) {
    return m.is_reg ? reg8(m.rm) : mem_[(m.base + m.offset) & kAddressMask];
}

[[gnu::always_inline]] inline uint16_t Cpu::read_rm16(const Modrm& m) {
    return m.is_reg ? state.regs[m.rm] : read_mem16(m.base, m.offset);
}

[[gnu::always_inline]] inline void Cpu::write_rm8(const Modrm& m, uint8_t value) {
    if (m.is_reg)
        reg8(m.rm) = value;
    else
        mem_[(m.base + m.offset) & kAddressMask] = value;
}

[[gnu::always_inline]] inline void Cpu::write_rm16(const Modrm& m, uint16_t value) {
    if (m.is_reg)
        state.regs[m.rm] = value;
    else
        write_mem16(m.base, m.offset, value);
}

[[gnu::always_inline]] inline void Cpu::push(uint16_t value) {
    // SP is decremented first, so PUSH SP stores the new value, as the 8086 does.
    state.regs[SP] = uint16_t(state.regs[SP] - 2);
    write_mem16(uint32_t(state.sregs[SS]) << 4, state.regs[SP], value);
}

[[gnu::always_inline]] inline uint16_t Cpu::pop() {
    uint16_t value = read_mem16(uint32_t(state.sregs[SS]) << 4, state.regs[SP]);
    state.regs[SP] = uint16_t(state.regs[SP] + 2);
    return value;
}

inline void Cpu::load_flags(uint16_t value) {
    state.flags = uint16_t((value | flags::kFixedOn) & ~flags::kFixedOff);
}

}  // namespace korvante::machine
