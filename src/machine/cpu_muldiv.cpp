// Group F6h/F7h: TEST, NOT, NEG, MUL, IMUL, DIV and IDIV.
//
// The 8086 keeps a REP prefix in the same internal flag it uses for the sign of a signed
// multiply or divide, so a REP prefix in front of IMUL or IDIV negates the result. Old code
// does not rely on it, but the machine behaves that way and so do we.
#include "machine/cpu.h"
#include "machine/cpu_access.h"
#include "machine/cpu_alu.h"
#include "machine/cpu_width.h"

namespace korvante::machine {

// An unsigned divide first subtracts the divisor from the dividend's high half; when that
// does not borrow, the quotient cannot fit, and the divide error pushes the flags of that
// subtraction. AAM divides AL the same way, with a high half of zero.
template <unsigned kBits>
Cpu::Outcome Cpu::divide_overflow(unsigned high, unsigned divisor) {
    alu::sub<kBits>(state.flags, high, divisor, 0);
    return divide_error();
}
template Cpu::Outcome Cpu::divide_overflow<8>(unsigned, unsigned);

// The accumulator (AL or AX) holds the low half of a product or dividend and the register
// beside it (AH or DX) the high half.
template <unsigned kBits>
Cpu::Outcome Cpu::group3(const Modrm& m) {
    using W = Width<kBits>;
    using T = typename W::T;
    uint16_t& f = state.flags;
    T& low = reg<kBits>(W::kAcc);
    T& high = reg<kBits>(W::kHigh);
    switch (m.reg) {
    case 0:
    case 1: {  // reg field 1 is an alias of TEST
        T v = read_rm<kBits>(m);
        alu::logic<kBits>(f, unsigned(v & fetch<kBits>()));
        return Outcome::Next;
    }
    case 2:
        write_rm<kBits>(m, T(~read_rm<kBits>(m)));
        return Outcome::Next;
    case 3:
        write_rm<kBits>(m, alu::sub<kBits>(f, 0, read_rm<kBits>(m), 0));
        return Outcome::Next;
    case 4: {
        const uint32_t product = uint32_t(low) * read_rm<kBits>(m);
        low = T(product);
        high = T(product >> kBits);
        alu::set_arith(f, uint16_t(alu::szp<kBits>(high) |
                                   (high != 0 ? flags::CF | flags::OF : 0)));
        return Outcome::Next;
    }
    case 5: {
        // At most 2^30 in magnitude, so the product fits an int32_t.
        int32_t product = int32_t(typename W::Signed(low)) *
                          int32_t(typename W::Signed(read_rm<kBits>(m)));
        if (rep_ != Rep::None) product = -product;
        low = T(uint32_t(product));
        high = T(uint32_t(product) >> kBits);
        const bool wide = product != int32_t(typename W::Signed(product));
        alu::set_arith(f, uint16_t(alu::szp<kBits>(high) |
                                   (wide ? flags::CF | flags::OF : 0)));
        return Outcome::Next;
    }
    case 6: {
        const uint32_t divisor = read_rm<kBits>(m);
        const uint32_t dividend = (uint32_t(high) << kBits) | low;
        if (high >= divisor) return divide_overflow<kBits>(high, divisor);
        low = T(dividend / divisor);
        high = T(dividend % divisor);
        return Outcome::Next;
    }
    default: {
        // In 64 bits, so that -2^31 / -1 cannot overflow.
        const int64_t divisor = typename W::Signed(read_rm<kBits>(m));
        const int64_t dividend =
            typename W::SignedDouble((uint32_t(high) << kBits) | low);
        if (divisor == 0) return divide_error();
        int64_t quotient = dividend / divisor;
        const int64_t remainder = dividend % divisor;
        // The 8086 refuses a quotient of -80h (-8000h) as well as anything beyond +-7Fh
        // (+-7FFFh).
        constexpr int64_t kLargest = W::kSign - 1;
        if (quotient > kLargest || quotient < -kLargest) return divide_error();
        if (rep_ != Rep::None) quotient = -quotient;
        low = T(quotient);
        high = T(remainder);
        return Outcome::Next;
    }
    }
}
template Cpu::Outcome Cpu::group3<8>(const Modrm&);
template Cpu::Outcome Cpu::group3<16>(const Modrm&);

}  // namespace korvante::machine
