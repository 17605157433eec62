// String instructions (MOVS, CMPS, STOS, LODS, SCAS) with their REP prefixes. The source
// is DS:SI (or the prefix's segment), the destination always ES:DI; both offsets wrap
// inside their segments. A REP loop counts one instruction per iteration against the
// budget and, when the budget runs out, stops with CS:IP on the instruction's first
// prefix so that the next run() carries on where it left off.
//
// A forward REP loop whose operands stay inside their segments and below the end of
// memory runs as one tight loop over the bytes (repeat_in_place); it counts, pauses and
// stops on ZF exactly as the loop of single steps does.
#include <algorithm>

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

    if (rep_ != Rep::None && !state.flag(flags::DF)) {
        Outcome outcome;
        if (repeat_in_place(opcode, src, dst, outcome)) return outcome;
    }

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

bool Cpu::repeat_in_place(uint8_t opcode, uint32_t src, uint32_t dst, Outcome& outcome) {
    if (opcode == 0xAC || opcode == 0xAD) return false;  // REP LODS: left to the plain loop
    auto& r = state.regs;
    if (r[CX] == 0) {
        outcome = Outcome::Next;
        return true;
    }
    const uint32_t size = (opcode & 1) ? 2 : 1;
    // The first iteration was counted with the instruction; each further one needs budget.
    const uint64_t budget = rep_limit_ > instructions_ ? rep_limit_ - instructions_ : 0;
    const uint32_t n = budget >= r[CX] ? r[CX] : uint32_t(budget) + 1;
    const uint32_t span = n * size;
    const bool reads_source = opcode <= 0xA7;  // MOVS and CMPS; STOS and SCAS do not
    auto fits = [&](uint32_t base, uint16_t offset) {
        return offset + span <= 0x10000 && base + offset + span <= kMemorySize;
    };
    if (!fits(dst, r[DI]) || (reads_source && !fits(src, r[SI]))) return false;

    const uint8_t* s = reads_source ? mem_ + src + r[SI] : nullptr;
    uint8_t* d = mem_ + dst + r[DI];
    uint32_t done = n;  // iterations executed
    bool ended = false;  // a compare ended the loop
    switch (opcode) {
    case 0xA4:
        // Byte by byte, forwards: an overlapping copy repeats its first bytes, as on the 8086.
        for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
        break;
    case 0xA5:
        for (uint32_t i = 0; i < span; i += 2) {
            uint8_t lo = s[i], hi = s[i + 1];  // the word is read whole, then written
            d[i] = lo;
            d[i + 1] = hi;
        }
        break;
    case 0xAA:
        std::fill(d, d + n, uint8_t(r[AX]));
        break;
    case 0xAB:
        for (uint32_t i = 0; i < span; i += 2) {
            d[i] = uint8_t(r[AX]);
            d[i + 1] = uint8_t(r[AX] >> 8);
        }
        break;
    default: {  // CMPS and SCAS: the flags are those of the last pair compared
        const bool while_equal = rep_ == Rep::Repe;
        const bool scan = opcode >= 0xAE;
        uint16_t a = 0, b = 0;
        for (uint32_t i = 0; i < span; i += size) {
            a = scan ? r[AX] : s[i];
            b = d[i];
            if (size == 2) {
                if (!scan) a = uint16_t(a | (s[i + 1] << 8));
                b = uint16_t(b | (d[i + 1] << 8));
            } else if (scan) {
                a = uint8_t(a);
            }
            if ((a == b) != while_equal) {
                done = i / size + 1;
                ended = true;
                break;
            }
        }
        if (size == 2)
            alu::sub16(state.flags, a, b, 0);
        else
            alu::sub8(state.flags, a, b, 0);
        break;
    }
    }

    const uint16_t advance = uint16_t(done * size);
    if (reads_source) r[SI] = uint16_t(r[SI] + advance);
    r[DI] = uint16_t(r[DI] + advance);
    r[CX] = uint16_t(r[CX] - done);
    instructions_ += done - 1;
    if (r[CX] == 0 || ended) {
        outcome = Outcome::Next;
    } else {
        state.ip = start_ip_;
        outcome = Outcome::Paused;
    }
    return true;
}

}  // namespace korvante::machine
