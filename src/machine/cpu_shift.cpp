// Shifts and rotates (D0h-D3h). The 8086 does not mask the count in CL: it shifts one bit
// per step, up to 255 steps, so the flags are those of the last step.
#include "machine/cpu.h"
#include "machine/cpu_alu.h"

namespace korvante::machine {

namespace {

enum ShiftOp : uint8_t { ROL, ROR, RCL, RCR, SHL, SHR, SETMO, SAR };

template <unsigned kBits>
unsigned shift(uint16_t& f, uint8_t op, unsigned v, unsigned count) {
    constexpr unsigned kMask = (1u << kBits) - 1;
    constexpr unsigned kTop = 1u << (kBits - 1);
    if (count == 0) return v;  // no step taken, no flag touched
    unsigned cf = f & flags::CF;
    unsigned of = 0;
    switch (op) {
    case ROL:
        for (unsigned i = 0; i < count; ++i) {
            cf = (v & kTop) ? 1 : 0;
            v = ((v << 1) | cf) & kMask;
        }
        of = ((v & kTop) ? 1 : 0) ^ cf;
        break;
    case ROR:
        for (unsigned i = 0; i < count; ++i) {
            cf = v & 1;
            v = (v >> 1) | (cf ? kTop : 0);
        }
        of = ((v >> (kBits - 1)) ^ (v >> (kBits - 2))) & 1;
        break;
    case RCL:
        for (unsigned i = 0; i < count; ++i) {
            unsigned out = (v & kTop) ? 1 : 0;
            v = ((v << 1) | cf) & kMask;
            cf = out;
        }
        of = ((v & kTop) ? 1 : 0) ^ cf;
        break;
    case RCR:
        for (unsigned i = 0; i < count; ++i) {
            unsigned out = v & 1;
            v = (v >> 1) | (cf ? kTop : 0);
            cf = out;
        }
        of = ((v >> (kBits - 1)) ^ (v >> (kBits - 2))) & 1;
        break;
    default: {
        // SHL, SHR, SAR and the undocumented SETMO (reg field 6) also set SF, ZF and PF.
        for (unsigned i = 0; i < count; ++i) {
            unsigned before = v;
            switch (op) {
            case SHL:
                cf = (v & kTop) ? 1 : 0;
                v = (v << 1) & kMask;
                of = ((v & kTop) ? 1 : 0) ^ cf;
                break;
            case SHR:
                cf = v & 1;
                v >>= 1;
                of = (before & kTop) ? 1 : 0;
                break;
            case SAR:
                cf = v & 1;
                v = (v >> 1) | (v & kTop);
                of = 0;
                break;
            default:  // SETMO: the result is all ones
                cf = 0;
                v = kMask;
                of = 0;
                break;
            }
        }
        uint16_t szp = kBits == 8 ? alu::szp8(v) : alu::szp16(v);
        alu::set_arith(f, uint16_t(szp | cf | (of ? flags::OF : 0)));
        return v;
    }
    }
    f = uint16_t((f & ~(flags::CF | flags::OF)) | cf | (of ? flags::OF : 0));
    return v;
}

}  // namespace

uint8_t Cpu::shift8(uint8_t op, uint8_t value, unsigned count) {
    return uint8_t(shift<8>(state.flags, op, value, count));
}

uint16_t Cpu::shift16(uint8_t op, uint16_t value, unsigned count) {
    return uint16_t(shift<16>(state.flags, op, value, count));
}

}  // namespace korvante::machine
