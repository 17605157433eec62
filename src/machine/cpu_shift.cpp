// Shifts and rotates (D0h-D3h). The 8086 does not mask the count in CL: it shifts one bit
// per step, up to 255 steps, so the flags are those of the last step.
#include "machine/cpu.h"
#include "machine/cpu_alu.h"
#include "machine/cpu_width.h"

namespace korvante::machine {

namespace {
enum ShiftOp : uint8_t { ROL, ROR, RCL, RCR, SHL, SHR, SETMO, SAR };
}  // namespace

template <unsigned kBits>
typename Width<kBits>::T Cpu::shift(uint8_t op, typename Width<kBits>::T value, unsigned count) {
    using T = typename Width<kBits>::T;
    constexpr unsigned kMask = Width<kBits>::kMask;
    constexpr unsigned kTop = Width<kBits>::kSign;
    if (count == 0) return value;  // no step taken, no flag touched
    uint16_t& f = state.flags;
    unsigned v = value;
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
        const uint16_t szp = alu::szp<kBits>(v);
        alu::set_arith(f, uint16_t(szp | cf | (of ? flags::OF : 0)));
        return T(v);
    }
    }
    f = uint16_t((f & ~unsigned(flags::CF | flags::OF)) | cf | (of ? flags::OF : 0u));
    return T(v);
}
template uint8_t Cpu::shift<8>(uint8_t, uint8_t, unsigned);
template uint16_t Cpu::shift<16>(uint8_t, uint16_t, unsigned);

}  // namespace korvante::machine
