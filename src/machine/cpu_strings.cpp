// String instructions (MOVS, CMPS, STOS, LODS, SCAS) with their REP prefixes. The source
// is DS:SI (or the prefix's segment), the destination always ES:DI; both offsets wrap
// inside their segments. A REP loop counts one instruction per iteration against the
// budget and, when the budget runs out, stops with CS:IP on the instruction's first
// prefix so that the next run() carries on where it left off.
#include "machine/cpu.h"
#include "machine/cpu_access.h"
#include "machine/cpu_alu.h"

namespace korvante::machine {

Cpu::Outcome Cpu::string_op(uint8_t opcode) {
    auto& r = state.regs;
    const bool word = opcode & 1;
    const uint16_t delta = uint16_t((state.flags & flags::DF) ? (word ? -2 : -1) : (word ? 2 : 1));
    const uint32_t src = data_base(DS);
    const uint32_t dst = uint32_t(state.sregs[ES]) << 4;

    // Runs body once, or under REP while CX lasts; compare says whether body compares and
    // so ends a REPE/REPNE loop on ZF.
    auto repeat = [&](auto body, bool compare) -> Outcome {
        if (rep_ == Rep::None) {
            body();
            return Outcome::Next;
        }
        const bool while_equal = rep_ == Rep::Repe;
        if (r[CX] == 0) return Outcome::Next;
        for (;;) {
            body();
            r[CX] = uint16_t(r[CX] - 1);
            if (r[CX] == 0) return Outcome::Next;
            if (compare && state.flag(flags::ZF) != while_equal) return Outcome::Next;
            if (instructions_ >= rep_limit_) {
                state.ip = start_ip_;
                return Outcome::Paused;
            }
            ++instructions_;
        }
    };

    switch (opcode) {
    case 0xA4:
        return repeat([&] {
            mem_[(dst + r[DI]) & kAddressMask] = mem_[(src + r[SI]) & kAddressMask];
            r[SI] = uint16_t(r[SI] + delta);
            r[DI] = uint16_t(r[DI] + delta);
        }, false);
    case 0xA5:
        return repeat([&] {
            write_mem16(dst, r[DI], read_mem16(src, r[SI]));
            r[SI] = uint16_t(r[SI] + delta);
            r[DI] = uint16_t(r[DI] + delta);
        }, false);
    case 0xA6:
        return repeat([&] {
            alu::sub8(state.flags, mem_[(src + r[SI]) & kAddressMask],
                      mem_[(dst + r[DI]) & kAddressMask], 0);
            r[SI] = uint16_t(r[SI] + delta);
            r[DI] = uint16_t(r[DI] + delta);
        }, true);
    case 0xA7:
        return repeat([&] {
            alu::sub16(state.flags, read_mem16(src, r[SI]), read_mem16(dst, r[DI]), 0);
            r[SI] = uint16_t(r[SI] + delta);
            r[DI] = uint16_t(r[DI] + delta);
        }, true);
    case 0xAA:
        return repeat([&] {
            mem_[(dst + r[DI]) & kAddressMask] = state.al();
            r[DI] = uint16_t(r[DI] + delta);
        }, false);
    case 0xAB:
        return repeat([&] {
            write_mem16(dst, r[DI], r[AX]);
            r[DI] = uint16_t(r[DI] + delta);
        }, false);
    case 0xAC:
        return repeat([&] {
            state.set_al(mem_[(src + r[SI]) & kAddressMask]);
            r[SI] = uint16_t(r[SI] + delta);
        }, false);
    case 0xAD:
        return repeat([&] {
            r[AX] = read_mem16(src, r[SI]);
            r[SI] = uint16_t(r[SI] + delta);
        }, false);
    case 0xAE:
        return repeat([&] {
            alu::sub8(state.flags, state.al(), mem_[(dst + r[DI]) & kAddressMask], 0);
            r[DI] = uint16_t(r[DI] + delta);
        }, true);
    default:  // AFh
        return repeat([&] {
            alu::sub16(state.flags, r[AX], read_mem16(dst, r[DI]), 0);
            r[DI] = uint16_t(r[DI] + delta);
        }, true);
    }
}

}  // namespace korvante::machine
