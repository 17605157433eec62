// String instructions (MOVS, CMPS, STOS, LODS, SCAS) with their REP prefixes. The source
// is DS:SI (or the prefix's segment), the destination always ES:DI; both offsets wrap
// inside their segments. A REP loop counts one instruction per iteration against the
// budget and, when the budget runs out, stops with CS:IP on the instruction's first
// prefix so that the next run() carries on where it left off.
//
// A forward REP loop whose operands stay inside their segments and below the end of
// memory runs as one tight loop over the bytes (repeat_in_place); it counts, pauses and
// stops on ZF exactly as the loop of single steps does.
#include "machine/cpu.h"
#include "machine/cpu_access.h"
#include "machine/cpu_alu.h"
#include "machine/cpu_width.h"

namespace korvante::machine {

Cpu::Outcome Cpu::string_op(uint8_t opcode) {
    return (opcode & 1) ? string_family<16>(opcode) : string_family<8>(opcode);
}

// The opcode's even form names the family: A4h MOVS, A6h CMPS, AAh STOS, ACh LODS, AEh SCAS.
template <unsigned kBits>
Cpu::Outcome Cpu::string_family(uint8_t opcode) {
    using W = Width<kBits>;
    auto& r = state.regs;
    const uint16_t step = uint16_t(W::kBytes);
    const uint16_t delta = (state.flags & flags::DF) ? uint16_t(-step) : step;
    const uint32_t src = data_base(DS);
    const uint32_t dst = uint32_t(state.sregs[ES]) << 4;
    typename W::T& acc = reg<kBits>(W::kAcc);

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
        if (repeat_in_place<kBits>(opcode, src, dst, outcome)) return outcome;
    }

    switch (opcode & ~1) {
    case 0xA4:
        return repeat([&] {
            write_mem<kBits>(dst, r[DI], read_mem<kBits>(src, r[SI]));
            r[SI] = uint16_t(r[SI] + delta);
            r[DI] = uint16_t(r[DI] + delta);
        }, false);
    case 0xA6:
        return repeat([&] {
            alu::sub<kBits>(state.flags, read_mem<kBits>(src, r[SI]),
                            read_mem<kBits>(dst, r[DI]), 0);
            r[SI] = uint16_t(r[SI] + delta);
            r[DI] = uint16_t(r[DI] + delta);
        }, true);
    case 0xAA:
        return repeat([&] {
            write_mem<kBits>(dst, r[DI], acc);
            r[DI] = uint16_t(r[DI] + delta);
        }, false);
    case 0xAC:
        return repeat([&] {
            acc = read_mem<kBits>(src, r[SI]);
            r[SI] = uint16_t(r[SI] + delta);
        }, false);
    default:  // AEh
        return repeat([&] {
            alu::sub<kBits>(state.flags, acc, read_mem<kBits>(dst, r[DI]), 0);
            r[DI] = uint16_t(r[DI] + delta);
        }, true);
    }
}
template <unsigned kBits>
bool Cpu::repeat_in_place(uint8_t opcode, uint32_t src, uint32_t dst, Outcome& outcome) {
    using W = Width<kBits>;
    using T = typename W::T;
    const uint8_t family = uint8_t(opcode & ~1);
    if (family == 0xAC) return false;  // REP LODS: left to the plain loop
    auto& r = state.regs;
    if (r[CX] == 0) {
        outcome = Outcome::Next;
        return true;
    }
    constexpr uint32_t size = W::kBytes;
    // The first iteration was counted with the instruction; each further one needs budget.
    const uint64_t budget = rep_limit_ > instructions_ ? rep_limit_ - instructions_ : 0;
    const uint32_t n = budget >= r[CX] ? r[CX] : uint32_t(budget) + 1;
    const uint32_t span = n * size;
    const bool reads_source = family <= 0xA6;  // MOVS and CMPS; STOS and SCAS do not
    auto fits = [&](uint32_t base, uint16_t offset) {
        return offset + span <= 0x10000 && base + offset + span <= kMemorySize;
    };
    if (!fits(dst, r[DI]) || (reads_source && !fits(src, r[SI]))) return false;

    const uint8_t* s = reads_source ? mem_ + src + r[SI] : nullptr;
    uint8_t* d = mem_ + dst + r[DI];
    const T acc = reg<kBits>(W::kAcc);
    uint32_t done = n;  // iterations executed
    bool ended = false;  // a compare ended the loop
    switch (family) {
    case 0xA4:
        // Forwards, one element at a time, each read whole before it is written: an
        // overlapping copy repeats its first elements, as on the 8086.
        for (uint32_t i = 0; i < span; i += size) W::store_at(d + i, W::load_at(s + i));
        break;
    case 0xAA:
        for (uint32_t i = 0; i < span; i += size) W::store_at(d + i, acc);
        break;
    default: {  // CMPS and SCAS: the flags are those of the last pair compared
        const bool while_equal = rep_ == Rep::Repe;
        const bool scan = family == 0xAE;
        T a = 0, b = 0;
        for (uint32_t i = 0; i < span; i += size) {
            a = scan ? acc : W::load_at(s + i);
            b = W::load_at(d + i);
            if ((a == b) != while_equal) {
                done = i / size + 1;
                ended = true;
                break;
            }
        }
        alu::sub<kBits>(state.flags, a, b, 0);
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
