// The dispatch loop: prefixes, then one switch on the opcode. The rarer or longer
// instruction families live in their own files (shifts, multiply and divide, BCD adjusts,
// string instructions, control transfers and I/O).
#include <limits>

#include "machine/cpu.h"
#include "machine/cpu_access.h"
#include "machine/cpu_alu.h"

namespace korvante::machine {

namespace {
// The 8086 accepts any number of prefixes; we stop at a number no real program reaches,
// so that a segment full of prefix bytes cannot spin inside one instruction.
constexpr unsigned kMaxPrefixes = 15;
}  // namespace

// The eight ALU operations share six encodings each (00h-3Dh): r/m,reg and reg,r/m in byte
// and word size, and the accumulator with an immediate.
#define KV_ALU_FORMS(base, OP)                                                         \
    case (base) + 0: {                                                                 \
        Modrm m = decode_modrm(ip);                                                      \
        uint8_t res = alu::op8<OP>(state.flags, read_rm8(m), reg8(m.reg));               \
        if constexpr (OP != alu::CMP) write_rm8(m, res);                                 \
        return Outcome::Next;                                                          \
    }                                                                                  \
    case (base) + 1: {                                                                 \
        Modrm m = decode_modrm(ip);                                                      \
        uint16_t res = alu::op16<OP>(state.flags, read_rm16(m), state.regs[m.reg]);      \
        if constexpr (OP != alu::CMP) write_rm16(m, res);                                \
        return Outcome::Next;                                                          \
    }                                                                                  \
    case (base) + 2: {                                                                 \
        Modrm m = decode_modrm(ip);                                                      \
        uint8_t res = alu::op8<OP>(state.flags, reg8(m.reg), read_rm8(m));               \
        if constexpr (OP != alu::CMP) reg8(m.reg) = res;                                 \
        return Outcome::Next;                                                          \
    }                                                                                  \
    case (base) + 3: {                                                                 \
        Modrm m = decode_modrm(ip);                                                      \
        uint16_t res = alu::op16<OP>(state.flags, state.regs[m.reg], read_rm16(m));      \
        if constexpr (OP != alu::CMP) state.regs[m.reg] = res;                           \
        return Outcome::Next;                                                          \
    }                                                                                  \
    case (base) + 4: {                                                                 \
        uint8_t res = alu::op8<OP>(state.flags, state.al(), fetch8(ip));                   \
        if constexpr (OP != alu::CMP) state.set_al(res);                                 \
        return Outcome::Next;                                                          \
    }                                                                                  \
    case (base) + 5: {                                                                 \
        uint16_t res = alu::op16<OP>(state.flags, state.regs[AX], fetch16(ip));            \
        if constexpr (OP != alu::CMP) state.regs[AX] = res;                              \
        return Outcome::Next;                                                          \
    }

[[gnu::always_inline]] inline Cpu::Outcome Cpu::execute_one(uint16_t& ip) {
    ++instructions_;
    start_ip_ = ip;
    seg_override_ = 0xFF;
    rep_ = Rep::None;
    unsigned prefixes = 0;
    auto& r = state.regs;
    auto& f = state.flags;
    // The instruction pointer lives in a register while we run; the out-of-line families
    // work on state.ip, so it is handed over and taken back around them. A result other
    // than Next leaves state.ip authoritative.
    auto out_of_line = [&](auto family) {
        state.ip = ip;
        Outcome outcome = family();
        ip = state.ip;
        return outcome;
    };
    auto jump_far = [&](uint16_t& at, uint16_t segment, uint16_t offset) {
        state.sregs[CS] = segment;
        at = offset;
    };

next_byte:
    uint8_t op = fetch8(ip);
    switch (op) {
    KV_ALU_FORMS(0x00, alu::ADD)
    KV_ALU_FORMS(0x08, alu::OR)
    KV_ALU_FORMS(0x10, alu::ADC)
    KV_ALU_FORMS(0x18, alu::SBB)
    KV_ALU_FORMS(0x20, alu::AND)
    KV_ALU_FORMS(0x28, alu::SUB)
    KV_ALU_FORMS(0x30, alu::XOR)
    KV_ALU_FORMS(0x38, alu::CMP)

    case 0x06: case 0x0E: case 0x16: case 0x1E:  // PUSH sreg
        push(state.sregs[(op >> 3) & 3]);
        return Outcome::Next;
    case 0x07: case 0x0F: case 0x17: case 0x1F:  // POP sreg; 0Fh is POP CS on the 8086
        state.sregs[(op >> 3) & 3] = pop();
        return Outcome::Next;

    case 0x26: case 0x2E: case 0x36: case 0x3E:
        seg_override_ = uint8_t((op >> 3) & 3);
        goto prefix;
    case 0xF0: case 0xF1:  // LOCK (F1h is its alias): there is no bus to lock
        goto prefix;
    case 0xF2:
        rep_ = Rep::Repne;
        goto prefix;
    case 0xF3:
        rep_ = Rep::Repe;
        goto prefix;

    case 0x27: daa(); return Outcome::Next;
    case 0x2F: das(); return Outcome::Next;
    case 0x37: aaa(); return Outcome::Next;
    case 0x3F: aas(); return Outcome::Next;

    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
        r[op & 7] = alu::inc16(f, r[op & 7]);
        return Outcome::Next;
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
        r[op & 7] = alu::dec16(f, r[op & 7]);
        return Outcome::Next;
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x55: case 0x56: case 0x57:
        push(r[op & 7]);
        return Outcome::Next;
    case 0x54:  // the 8086 pushes SP as it is after the decrement
        push(uint16_t(r[SP] - 2));
        return Outcome::Next;
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
        r[op & 7] = pop();
        return Outcome::Next;

    // 60h-6Fh decode as 70h-7Fh on the 8086.
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: {
        int8_t disp = int8_t(fetch8(ip));
        if (alu::condition(f, uint8_t(op & 0x0F))) ip = uint16_t(ip + disp);
        return Outcome::Next;
    }

    case 0x80: case 0x82: {  // 82h is an alias of 80h
        Modrm m = decode_modrm(ip);
        uint8_t v = alu::op8(f, m.reg, read_rm8(m), fetch8(ip));
        if (m.reg != alu::CMP) write_rm8(m, v);
        return Outcome::Next;
    }
    case 0x81: {
        Modrm m = decode_modrm(ip);
        uint16_t v = alu::op16(f, m.reg, read_rm16(m), fetch16(ip));
        if (m.reg != alu::CMP) write_rm16(m, v);
        return Outcome::Next;
    }
    case 0x83: {
        Modrm m = decode_modrm(ip);
        uint16_t v = alu::op16(f, m.reg, read_rm16(m), uint16_t(int8_t(fetch8(ip))));
        if (m.reg != alu::CMP) write_rm16(m, v);
        return Outcome::Next;
    }
    case 0x84: {
        Modrm m = decode_modrm(ip);
        alu::logic8(f, unsigned(read_rm8(m) & reg8(m.reg)));
        return Outcome::Next;
    }
    case 0x85: {
        Modrm m = decode_modrm(ip);
        alu::logic16(f, unsigned(read_rm16(m) & r[m.reg]));
        return Outcome::Next;
    }
    case 0x86: {
        Modrm m = decode_modrm(ip);
        uint8_t v = read_rm8(m);
        write_rm8(m, reg8(m.reg));
        reg8(m.reg) = v;
        return Outcome::Next;
    }
    case 0x87: {
        Modrm m = decode_modrm(ip);
        uint16_t v = read_rm16(m);
        write_rm16(m, r[m.reg]);
        r[m.reg] = v;
        return Outcome::Next;
    }
    case 0x88: {
        Modrm m = decode_modrm(ip);
        write_rm8(m, reg8(m.reg));
        return Outcome::Next;
    }
    case 0x89: {
        Modrm m = decode_modrm(ip);
        write_rm16(m, r[m.reg]);
        return Outcome::Next;
    }
    case 0x8A: {
        Modrm m = decode_modrm(ip);
        reg8(m.reg) = read_rm8(m);
        return Outcome::Next;
    }
    case 0x8B: {
        Modrm m = decode_modrm(ip);
        r[m.reg] = read_rm16(m);
        return Outcome::Next;
    }
    case 0x8C: {  // the 8086 decodes only two bits of the segment register number
        Modrm m = decode_modrm(ip);
        write_rm16(m, state.sregs[m.reg & 3]);
        return Outcome::Next;
    }
    case 0x8D: {
        Modrm m = decode_modrm(ip);
        if (m.is_reg) return fail("LEA with a register operand");
        r[m.reg] = m.offset;
        return Outcome::Next;
    }
    case 0x8E: {
        Modrm m = decode_modrm(ip);
        state.sregs[m.reg & 3] = read_rm16(m);
        return Outcome::Next;
    }
    case 0x8F: {
        Modrm m = decode_modrm(ip);
        if (m.reg != 0) return fail("undefined opcode");
        write_rm16(m, pop());
        return Outcome::Next;
    }

    case 0x90:
        return Outcome::Next;
    case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: {
        uint16_t v = r[op & 7];
        r[op & 7] = r[AX];
        r[AX] = v;
        return Outcome::Next;
    }
    case 0x98:
        r[AX] = uint16_t(int16_t(int8_t(state.al())));
        return Outcome::Next;
    case 0x99:
        r[DX] = (r[AX] & 0x8000) ? 0xFFFF : 0;
        return Outcome::Next;
    case 0x9A: {
        uint16_t offset = fetch16(ip);
        uint16_t segment = fetch16(ip);
        push(state.sregs[CS]);
        push(ip);
        jump_far(ip, segment, offset);
        return Outcome::Next;
    }
    case 0x9B:  // WAIT: there is no coprocessor to wait for
        return Outcome::Next;
    case 0x9C:
        push(uint16_t((f | flags::kFixedOn) & ~flags::kFixedOff));
        return Outcome::Next;
    case 0x9D:
        load_flags(pop());
        return Outcome::Next;
    case 0x9E: {
        constexpr uint16_t kLow = flags::SF | flags::ZF | flags::AF | flags::PF | flags::CF;
        load_flags(uint16_t((f & ~kLow) | (state.ah() & kLow)));
        return Outcome::Next;
    }
    case 0x9F:
        state.set_ah(uint8_t((f | flags::kFixedOn) & ~flags::kFixedOff));
        return Outcome::Next;

    case 0xA0:
        state.set_al(mem_[(data_base(DS) + fetch16(ip)) & kAddressMask]);
        return Outcome::Next;
    case 0xA1:
        r[AX] = read_mem16(data_base(DS), fetch16(ip));
        return Outcome::Next;
    case 0xA2:
        mem_[(data_base(DS) + fetch16(ip)) & kAddressMask] = state.al();
        return Outcome::Next;
    case 0xA3:
        write_mem16(data_base(DS), fetch16(ip), r[AX]);
        return Outcome::Next;
    case 0xA4: case 0xA5: case 0xA6: case 0xA7:
    case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
        return out_of_line([&] { return string_op(op); });
    case 0xA8:
        alu::logic8(f, unsigned(state.al() & fetch8(ip)));
        return Outcome::Next;
    case 0xA9:
        alu::logic16(f, unsigned(r[AX] & fetch16(ip)));
        return Outcome::Next;

    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
        reg8(op & 7) = fetch8(ip);
        return Outcome::Next;
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
        r[op & 7] = fetch16(ip);
        return Outcome::Next;

    case 0xC0: case 0xC2: {  // C0h is an alias of C2h
        uint16_t release = fetch16(ip);
        ip = pop();
        r[SP] = uint16_t(r[SP] + release);
        return Outcome::Next;
    }
    case 0xC1: case 0xC3:
        ip = pop();
        return Outcome::Next;
    case 0xC4: case 0xC5: {
        Modrm m = decode_modrm(ip);
        if (m.is_reg) return fail("far pointer load with a register operand");
        r[m.reg] = read_mem16(m.base, m.offset);
        state.sregs[op == 0xC4 ? ES : DS] = read_mem16(m.base, uint16_t(m.offset + 2));
        return Outcome::Next;
    }
    case 0xC6: {
        Modrm m = decode_modrm(ip);
        if (m.reg != 0) return fail("undefined opcode");
        write_rm8(m, fetch8(ip));
        return Outcome::Next;
    }
    case 0xC7: {
        Modrm m = decode_modrm(ip);
        if (m.reg != 0) return fail("undefined opcode");
        write_rm16(m, fetch16(ip));
        return Outcome::Next;
    }
    case 0xC8: case 0xCA: {  // C8h is an alias of CAh
        uint16_t release = fetch16(ip);
        ip = pop();
        state.sregs[CS] = pop();
        r[SP] = uint16_t(r[SP] + release);
        return Outcome::Next;
    }
    case 0xC9: case 0xCB:
        ip = pop();
        state.sregs[CS] = pop();
        return Outcome::Next;
    case 0xCC:
        state.ip = ip;
        interrupt(3);
        ip = state.ip;
        return Outcome::Next;
    case 0xCD:
    {
        uint8_t number = fetch8(ip);
        state.ip = ip;
        interrupt(number);
        ip = state.ip;
        return Outcome::Next;
    }
    case 0xCE:
        if (f & flags::OF) {
            state.ip = ip;
            interrupt(4);
            ip = state.ip;
        }
        return Outcome::Next;
    case 0xCF:
        ip = pop();
        state.sregs[CS] = pop();
        load_flags(pop());
        return Outcome::Next;

    case 0xD0: {
        Modrm m = decode_modrm(ip);
        write_rm8(m, shift8(m.reg, read_rm8(m), 1));
        return Outcome::Next;
    }
    case 0xD1: {
        Modrm m = decode_modrm(ip);
        write_rm16(m, shift16(m.reg, read_rm16(m), 1));
        return Outcome::Next;
    }
    case 0xD2: {
        Modrm m = decode_modrm(ip);
        write_rm8(m, shift8(m.reg, read_rm8(m), state.cl()));
        return Outcome::Next;
    }
    case 0xD3: {
        Modrm m = decode_modrm(ip);
        write_rm16(m, shift16(m.reg, read_rm16(m), state.cl()));
        return Outcome::Next;
    }
    case 0xD4:
    {
        uint8_t base = fetch8(ip);
        return out_of_line([&] { return aam(base); });
    }
    case 0xD5:
        aad(fetch8(ip));
        return Outcome::Next;
    case 0xD6:  // SALC: AL from the carry, undocumented but present on every 8086
        state.set_al((f & flags::CF) ? 0xFF : 0x00);
        return Outcome::Next;
    case 0xD7:
        state.set_al(mem_[(data_base(DS) + uint16_t(r[BX] + state.al())) & kAddressMask]);
        return Outcome::Next;
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
        // ESC without a coprocessor: the operand is decoded and nothing else happens.
        decode_modrm(ip);
        return Outcome::Next;

    case 0xE0: case 0xE1: case 0xE2: {
        int8_t disp = int8_t(fetch8(ip));
        r[CX] = uint16_t(r[CX] - 1);
        bool taken = r[CX] != 0;
        if (op == 0xE0) taken = taken && !(f & flags::ZF);
        if (op == 0xE1) taken = taken && (f & flags::ZF);
        if (taken) ip = uint16_t(ip + disp);
        return Outcome::Next;
    }
    case 0xE3: {
        int8_t disp = int8_t(fetch8(ip));
        if (r[CX] == 0) ip = uint16_t(ip + disp);
        return Outcome::Next;
    }
    case 0xE4: case 0xE5: case 0xEC: case 0xED:
        return out_of_line([&] { return port_in(op); });
    case 0xE6: case 0xE7: case 0xEE: case 0xEF:
        return out_of_line([&] { return port_out(op); });
    case 0xE8: {
        uint16_t disp = fetch16(ip);
        push(ip);
        ip = uint16_t(ip + disp);
        return Outcome::Next;
    }
    case 0xE9: {
        uint16_t disp = fetch16(ip);
        ip = uint16_t(ip + disp);
        return Outcome::Next;
    }
    case 0xEA: {
        uint16_t offset = fetch16(ip);
        jump_far(ip, fetch16(ip), offset);
        return Outcome::Next;
    }
    case 0xEB: {
        int8_t disp = int8_t(fetch8(ip));
        ip = uint16_t(ip + disp);
        return Outcome::Next;
    }

    case 0xF4:
        state.ip = ip;
        return Outcome::Halt;
    case 0xF5:
        f ^= flags::CF;
        return Outcome::Next;
    case 0xF6:
    {
        Modrm m = decode_modrm(ip);
        return out_of_line([&] { return group3_8(m); });
    }
    case 0xF7:
    {
        Modrm m = decode_modrm(ip);
        return out_of_line([&] { return group3_16(m); });
    }
    case 0xF8: f = uint16_t(f & ~flags::CF); return Outcome::Next;
    case 0xF9: f |= flags::CF; return Outcome::Next;
    case 0xFA: f = uint16_t(f & ~flags::IF); return Outcome::Next;
    case 0xFB: f |= flags::IF; return Outcome::Next;
    case 0xFC: f = uint16_t(f & ~flags::DF); return Outcome::Next;
    case 0xFD: f |= flags::DF; return Outcome::Next;

    case 0xFE: {
        Modrm m = decode_modrm(ip);
        if (m.reg == 0) {
            write_rm8(m, alu::inc8(f, read_rm8(m)));
            return Outcome::Next;
        }
        if (m.reg == 1) {
            write_rm8(m, alu::dec8(f, read_rm8(m)));
            return Outcome::Next;
        }
        return out_of_line([&] { return callback_or_fault(); });
    }
    case 0xFF: {
        Modrm m = decode_modrm(ip);
        switch (m.reg) {
        case 0: write_rm16(m, alu::inc16(f, read_rm16(m))); return Outcome::Next;
        case 1: write_rm16(m, alu::dec16(f, read_rm16(m))); return Outcome::Next;
        case 2: {
            uint16_t target = read_rm16(m);
            push(ip);
            ip = target;
            return Outcome::Next;
        }
        case 3: {
            if (m.is_reg) return fail("far call through a register");
            uint16_t offset = read_mem16(m.base, m.offset);
            uint16_t segment = read_mem16(m.base, uint16_t(m.offset + 2));
            push(state.sregs[CS]);
            push(ip);
            jump_far(ip, segment, offset);
            return Outcome::Next;
        }
        case 4:
            ip = read_rm16(m);
            return Outcome::Next;
        case 5: {
            if (m.is_reg) return fail("far jump through a register");
            uint16_t offset = read_mem16(m.base, m.offset);
            jump_far(ip, read_mem16(m.base, uint16_t(m.offset + 2)), offset);
            return Outcome::Next;
        }
        default:  // 6, and 7 as its alias
            if (m.is_reg && m.rm == SP)
                push(uint16_t(r[SP] - 2));
            else
                push(read_rm16(m));
            return Outcome::Next;
        }
    }
    }
    // Every opcode byte is handled above; this keeps the compiler content.
    return fail("undefined opcode");

prefix:
    if (++prefixes > kMaxPrefixes) return fail("too many prefixes");
    goto next_byte;
}

#undef KV_ALU_FORMS

StopReason Cpu::run(uint64_t max_instructions) {
    uint64_t limit = max_instructions > std::numeric_limits<uint64_t>::max() - instructions_
                         ? std::numeric_limits<uint64_t>::max()
                         : instructions_ + max_instructions;
    rep_limit_ = limit;
    uint16_t ip = state.ip;
    while (instructions_ < limit) {
        Outcome outcome = execute_one(ip);
        if (outcome == Outcome::Next) [[likely]]
            continue;
        return stop_reason(outcome);
    }
    state.ip = ip;
    return StopReason::Budget;
}

StopReason Cpu::step() {
    rep_limit_ = std::numeric_limits<uint64_t>::max();
    uint16_t ip = state.ip;
    Outcome outcome = execute_one(ip);
    if (outcome == Outcome::Next) {
        state.ip = ip;
        return StopReason::Budget;
    }
    return stop_reason(outcome);
}

StopReason Cpu::stop_reason(Outcome outcome) {
    switch (outcome) {
    case Outcome::Halt: return StopReason::Halted;
    case Outcome::Fault: return StopReason::Fault;
    case Outcome::Stop: stop_requested_ = false; return StopReason::Requested;
    case Outcome::Next:
    case Outcome::Paused: break;
    }
    return StopReason::Budget;
}

}  // namespace korvante::machine
