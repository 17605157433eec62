// Group F6h/F7h: TEST, NOT, NEG, MUL, IMUL, DIV and IDIV.
//
// The 8086 keeps a REP prefix in the same internal flag it uses for the sign of a signed
// multiply or divide, so a REP prefix in front of IMUL or IDIV negates the result. Old code
// does not rely on it, but the machine behaves that way and so do we.
#include <cstdlib>

#include "machine/cpu.h"
#include "machine/cpu_access.h"
#include "machine/cpu_alu.h"

namespace korvante::machine {

// An unsigned divide first subtracts the divisor from the dividend's high half; when that
// does not borrow, the quotient cannot fit, and the divide error pushes the flags of that
// subtraction. AAM divides AL the same way, with a high half of zero.
Cpu::Outcome Cpu::divide_overflow8(unsigned high, unsigned divisor) {
    alu::sub8(state.flags, high, divisor, 0);
    return divide_error();
}

Cpu::Outcome Cpu::divide_overflow16(unsigned high, unsigned divisor) {
    alu::sub16(state.flags, high, divisor, 0);
    return divide_error();
}

Cpu::Outcome Cpu::group3_8(const Modrm& m) {
    uint16_t& f = state.flags;
    switch (m.reg) {
    case 0:
    case 1: {  // reg field 1 is an alias of TEST
        uint8_t v = read_rm8(m);
        alu::logic8(f, unsigned(v & fetch8()));
        return Outcome::Next;
    }
    case 2:
        write_rm8(m, uint8_t(~read_rm8(m)));
        return Outcome::Next;
    case 3:
        write_rm8(m, alu::sub8(f, 0, read_rm8(m), 0));
        return Outcome::Next;
    case 4: {
        unsigned product = unsigned(state.al()) * read_rm8(m);
        state.regs[AX] = uint16_t(product);
        bool high = (product & 0xFF00) != 0;
        alu::set_arith(f, uint16_t(alu::szp8(product >> 8) |
                                   (high ? flags::CF | flags::OF : 0)));
        return Outcome::Next;
    }
    case 5: {
        int product = int(int8_t(state.al())) * int(int8_t(read_rm8(m)));
        if (rep_ != Rep::None) product = -product;
        state.regs[AX] = uint16_t(product);
        bool wide = product != int(int8_t(product));
        alu::set_arith(f, uint16_t(alu::szp8(unsigned(product) >> 8) |
                                   (wide ? flags::CF | flags::OF : 0)));
        return Outcome::Next;
    }
    case 6: {
        unsigned divisor = read_rm8(m);
        unsigned dividend = state.regs[AX];
        if (state.ah() >= divisor) return divide_overflow8(state.ah(), divisor);
        state.set_al(uint8_t(dividend / divisor));
        state.set_ah(uint8_t(dividend % divisor));
        return Outcome::Next;
    }
    default: {
        int divisor = int8_t(read_rm8(m));
        int dividend = int16_t(state.regs[AX]);
        if (divisor == 0) return divide_error();
        int quotient = dividend / divisor;
        int remainder = dividend % divisor;
        // The 8086 refuses a quotient of -128 as well as anything beyond +-127.
        if (std::abs(quotient) > 0x7F) return divide_error();
        if (rep_ != Rep::None) quotient = -quotient;
        state.set_al(uint8_t(quotient));
        state.set_ah(uint8_t(remainder));
        return Outcome::Next;
    }
    }
}

Cpu::Outcome Cpu::group3_16(const Modrm& m) {
    uint16_t& f = state.flags;
    auto& r = state.regs;
    switch (m.reg) {
    case 0:
    case 1: {
        uint16_t v = read_rm16(m);
        alu::logic16(f, unsigned(v & fetch16()));
        return Outcome::Next;
    }
    case 2:
        write_rm16(m, uint16_t(~read_rm16(m)));
        return Outcome::Next;
    case 3:
        write_rm16(m, alu::sub16(f, 0, read_rm16(m), 0));
        return Outcome::Next;
    case 4: {
        uint32_t product = uint32_t(r[AX]) * read_rm16(m);
        r[AX] = uint16_t(product);
        r[DX] = uint16_t(product >> 16);
        bool high = r[DX] != 0;
        alu::set_arith(f, uint16_t(alu::szp16(r[DX]) | (high ? flags::CF | flags::OF : 0)));
        return Outcome::Next;
    }
    case 5: {
        // At most 2^30 in magnitude, so the product fits an int32_t.
        int32_t product = int32_t(int16_t(r[AX])) * int32_t(int16_t(read_rm16(m)));
        if (rep_ != Rep::None) product = -product;
        r[AX] = uint16_t(uint32_t(product));
        r[DX] = uint16_t(uint32_t(product) >> 16);
        bool wide = product != int32_t(int16_t(product));
        alu::set_arith(f, uint16_t(alu::szp16(r[DX]) | (wide ? flags::CF | flags::OF : 0)));
        return Outcome::Next;
    }
    case 6: {
        uint32_t divisor = read_rm16(m);
        uint32_t dividend = (uint32_t(r[DX]) << 16) | r[AX];
        if (r[DX] >= divisor) return divide_overflow16(r[DX], divisor);
        r[AX] = uint16_t(dividend / divisor);
        r[DX] = uint16_t(dividend % divisor);
        return Outcome::Next;
    }
    default: {
        // In 64 bits, so that -2^31 / -1 cannot overflow.
        int64_t divisor = int16_t(read_rm16(m));
        int64_t dividend = int32_t((uint32_t(r[DX]) << 16) | r[AX]);
        if (divisor == 0) return divide_error();
        int64_t quotient = dividend / divisor;
        int64_t remainder = dividend % divisor;
        if (quotient > 0x7FFF || quotient < -0x7FFF) return divide_error();
        if (rep_ != Rep::None) quotient = -quotient;
        r[AX] = uint16_t(quotient);
        r[DX] = uint16_t(remainder);
        return Outcome::Next;
    }
    }
}

}  // namespace korvante::machine
