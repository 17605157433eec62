// The plain yardstick interpreter; see reference_core.h.
#include "reference_core.h"

#include <cstdio>

namespace korvante::bench {

using namespace machine;

// The 16-bit cast makes IP wrap from FFFF to 0 within the code segment. IP advances here, so
// decode and run take an instruction apart simply by calling in the order its bytes are stored.
uint8_t ReferenceCore::fetch() {
    uint8_t b = memory_.read8(state.cs(), state.ip);
    state.ip = uint16_t(state.ip + 1);
    return b;
}

uint16_t ReferenceCore::fetch_word() {
    // The low byte gets its own statement because C++ does not fix the order of two fetch calls
    // inside one expression; bytes 34 12 give 0x1234.
    uint16_t lo = fetch();
    return uint16_t(lo | (fetch() << 8));
}

// Consumes the ModRM byte and any displacement, which leaves IP at the immediate if there is one,
// so a caller must decode before it fetches that. ModRM C8 splits into mod 3, reg 1, rm 0. The
// address is worked out once, so a read and a later write through the same operand reach the same
// place.
ReferenceCore::Operand ReferenceCore::decode() {
    uint8_t modrm = fetch();
    Operand op;
    op.reg = uint8_t((modrm >> 3) & 7);
    op.rm = uint8_t(modrm & 7);
    uint8_t mod = uint8_t(modrm >> 6);
    if (mod == 3) {
        op.is_reg = true;
        return op;
    }
    op.segment = state.ds();
    switch (op.rm) {
    case 4: op.offset = state.si(); break;
    case 5: op.offset = state.di(); break;
    case 7: op.offset = state.bx(); break;
    // With mod 0, rm 6 stands for a bare 16-bit address stored after the ModRM byte, not for BP.
    case 6: op.offset = mod == 0 ? fetch_word() : state.bp(); break;
    default: op.offset = 0; break;  // the workload does not use the two-register forms
    }
    // The byte displacement is signed: FE moves the offset back by 2, and the cast wraps it within
    // 64K.
    if (mod == 1) op.offset = uint16_t(op.offset + int8_t(fetch()));
    if (mod == 2) op.offset = uint16_t(op.offset + fetch_word());
    return op;
}

uint16_t ReferenceCore::read(const Operand& op) {
    if (op.is_reg) return state.regs[op.rm];
    return memory_.read16(op.segment, op.offset);
}

void ReferenceCore::write(const Operand& op, uint16_t value) {
    if (op.is_reg)
        state.regs[op.rm] = value;
    else
        memory_.write16(op.segment, op.offset, value);
}

uint8_t ReferenceCore::read_byte(const Operand& op) {
    return memory_.read8(op.segment, op.offset);
}

void ReferenceCore::push(uint16_t value) {
    // SP moves before the write, so it points at the last word pushed; pop does the reverse. An SP
    // of 0 wraps to FFFE.
    state.sp() = uint16_t(state.sp() - 2);
    memory_.write16(state.ss(), state.sp(), value);
}

uint16_t ReferenceCore::pop() {
    uint16_t v = memory_.read16(state.ss(), state.sp());
    state.sp() = uint16_t(state.sp() + 2);
    return v;
}

void ReferenceCore::set_result_flags(uint32_t result, bool word) {
    uint32_t mask = word ? 0xFFFF : 0xFF;
    set_flag(flags::ZF, (result & mask) == 0);
    set_flag(flags::SF, (result & (word ? 0x8000 : 0x80)) != 0);
    uint32_t bits = 0;
    for (int i = 0; i < 8; ++i) bits += (result >> i) & 1;
    set_flag(flags::PF, bits % 2 == 0);
}

uint16_t ReferenceCore::add(uint16_t a, uint16_t b, bool carry_in) {
    uint32_t r = uint32_t(a) + b + (carry_in ? 1 : 0);
    set_result_flags(r, true);
    set_flag(flags::CF, r > 0xFFFF);
    // The exclusive-or leaves the carry that entered each bit, so bit 4 shows a carry out of the
    // low four bits, as in 0F + 1. OF needs a result whose sign differs from both operands: 7FFF +
    // 1 = 8000 sets it.
    set_flag(flags::AF, ((a ^ b ^ r) & 0x10) != 0);
    set_flag(flags::OF, ((a ^ r) & (b ^ r) & 0x8000) != 0);
    return uint16_t(r);
}

// Byte operands must arrive zero-extended, since CF compares the whole values. For bytes 10 - 20
// (hex) the difference is FFFFFFF0, masked to F0: SF and CF are set, ZF is clear.
uint16_t ReferenceCore::sub(uint16_t a, uint16_t b, bool byte_size) {
    uint32_t r = uint32_t(a) - b;
    uint32_t top = byte_size ? 0x80 : 0x8000;
    set_result_flags(r, !byte_size);
    set_flag(flags::CF, b > a);
    set_flag(flags::AF, ((a ^ b ^ r) & 0x10) != 0);
    set_flag(flags::OF, ((a ^ b) & (a ^ r) & top) != 0);
    return uint16_t(r);
}

bool ReferenceCore::run(uint64_t max_instructions) {
    // The budget is added to the running total, so a further call continues the count. It is
    // tested between instructions, so a long REP can run past it.
    uint64_t end = instructions_ + max_instructions;
    while (instructions_ < end) {
        uint16_t start = state.ip;
        uint8_t opcode = fetch();
        ++instructions_;
        switch (opcode) {
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
            state.regs[opcode & 7] = fetch_word();
            break;
        case 0x89: {
            Operand op = decode();
            write(op, state.regs[op.reg]);
            break;
        }
        case 0x8B: {
            Operand op = decode();
            state.regs[op.reg] = read(op);
            break;
        }
        case 0x03: {
            Operand op = decode();
            state.regs[op.reg] = add(state.regs[op.reg], read(op), false);
            break;
        }
        case 0x31: {
            Operand op = decode();
            uint16_t r = uint16_t(read(op) ^ state.regs[op.reg]);
            set_result_flags(r, true);
            set_flag(flags::CF, false);
            set_flag(flags::OF, false);
            set_flag(flags::AF, false);
            write(op, r);
            break;
        }
        case 0x83: {
            Operand op = decode();
            // The immediate is sign-extended to a word, so FF adds FFFF, which is -1.
            uint16_t imm = uint16_t(int8_t(fetch()));
            if (op.reg == 0) {
                write(op, add(read(op), imm, false));
            } else if (op.reg == 2) {
                // ADC reads CF as an argument, before add overwrites it; this carries a sum from a
                // low word into the high one.
                write(op, add(read(op), imm, state.flag(flags::CF)));
            } else {
                problem_ = "83h with an unknown reg field";
                return false;
            }
            break;
        }
        case 0x80: {
            Operand op = decode();
            uint8_t imm = fetch();
            if (op.reg != 7) {
                problem_ = "80h with an unknown reg field";
                return false;
            }
            // A compare: the difference is dropped and just the flags remain.
            sub(read_byte(op), imm, true);
            break;
        }
        case 0xD1: {
            Operand op = decode();
            uint16_t v = read(op);
            uint16_t r = uint16_t(v << 1);
            // CF receives the bit shifted out, OF tells whether the sign changed: 4000 becomes
            // 8000 with OF set and CF clear.
            set_flag(flags::CF, (v & 0x8000) != 0);
            set_flag(flags::OF, ((r ^ v) & 0x8000) != 0);
            set_result_flags(r, true);
            write(op, r);
            break;
        }
        case 0xFF: {
            Operand op = decode();
            // INC must leave CF as it was, but add rewrites it, hence the save and restore.
            bool cf = state.flag(flags::CF);
            write(op, add(read(op), 1, false));
            set_flag(flags::CF, cf);
            break;
        }
        case 0x40: case 0x46: case 0x49: case 0x4D: {
            uint8_t reg = opcode & 7;
            bool cf = state.flag(flags::CF);
            // Bit 3 of the opcode separates DEC from INC and the low three bits pick the register:
            // 49 decrements register 1, 46 increments register 6.
            if (opcode & 8)
                state.regs[reg] = sub(state.regs[reg], 1, false);
            else
                state.regs[reg] = add(state.regs[reg], 1, false);
            set_flag(flags::CF, cf);
            break;
        }
        case 0x51: case 0x56: push(state.regs[opcode & 7]); break;
        case 0x59: case 0x5E: state.regs[opcode & 7] = pop(); break;
        case 0xFC: set_flag(flags::DF, false); break;
        case 0xE2: {
            int8_t d = int8_t(fetch());
            // CX drops before the test, so entering with 0 wraps to FFFF and the loop goes round
            // 65,536 times.
            state.cx() = uint16_t(state.cx() - 1);
            if (state.cx() != 0) state.ip = uint16_t(state.ip + d);
            break;
        }
        case 0x72: case 0x75: {
            int8_t d = int8_t(fetch());
            bool taken = opcode == 0x72 ? state.flag(flags::CF) : !state.flag(flags::ZF);
            if (taken) state.ip = uint16_t(state.ip + d);
            break;
        }
        case 0xE8: {
            uint16_t d = fetch_word();
            // The displacement is already consumed, so the pushed IP is the return address, and
            // the jump is counted from there too.
            push(state.ip);
            state.ip = uint16_t(state.ip + d);
            break;
        }
        case 0xC3: state.ip = pop(); break;
        case 0xA3: memory_.write16(state.ds(), fetch_word(), state.ax()); break;
        case 0xCD:
            if (fetch() == 0x64) {
                // Takes back the count and the fetch, so IP rests on the INT and another run call
                // stops there again. True is also returned when the budget runs out.
                --instructions_;
                state.ip = start;
                return true;
            }
            problem_ = "INT other than 64h";
            return false;
        case 0xF3: {
            uint8_t string_op = fetch();
            int step = state.flag(flags::DF) ? -1 : 1;
            bool first = true;
            while (state.cx() != 0) {
                // The main loop has already counted the first iteration: CX = 3 adds 3 in all, and
                // CX = 0 still counts 1.
                if (!first) ++instructions_;
                first = false;
                if (string_op == 0xAB) {
                    memory_.write16(state.es(), state.di(), state.ax());
                    state.di() = uint16_t(state.di() + 2 * step);
                } else if (string_op == 0xA5) {
                    memory_.write16(state.es(), state.di(), memory_.read16(state.ds(), state.si()));
                    state.si() = uint16_t(state.si() + 2 * step);
                    state.di() = uint16_t(state.di() + 2 * step);
                } else if (string_op == 0xA6) {
                    sub(memory_.read8(state.ds(), state.si()), memory_.read8(state.es(), state.di()),
                        true);
                    state.si() = uint16_t(state.si() + step);
                    state.di() = uint16_t(state.di() + step);
                } else {
                    problem_ = "REP with an unknown string instruction";
                    return false;
                }
                state.cx() = uint16_t(state.cx() - 1);
                // The compare stops at the first difference, after SI, DI and CX have moved past
                // it.
                if (string_op == 0xA6 && !state.flag(flags::ZF)) break;
            }
            break;
        }
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "opcode %02X at %04X", opcode, start);
            problem_ = text;
            return false;
        }
        }
    }
    return true;
}

}  // namespace korvante::bench
