// The dispatch loop. The rarer or longer instruction families live in their own files
// (shifts, multiply and divide, BCD adjusts, string instructions, control transfers and
// I/O).
//
// While the loop runs, IP, CS * 16, the instruction count, the prefixes and the flags
// live in its own variables (the flags as a LazyFlags). They go back into the Cpu at one
// place, hand_over(), before any out-of-line family, native callback or port handler runs
// and before the loop returns; take_back() reads them again afterwards.
//
// Each handler ends by counting and fetching the next instruction itself. The handlers are
// the cases of one switch, whose jump GCC copies into the handlers; with GCC 12 that
// measured faster than a table of label addresses and computed gotos.
#include <limits>

#include "machine/cpu.h"
#include "machine/cpu_access.h"
#include "machine/cpu_alu.h"
#include "machine/cpu_lazy_flags.h"
#include "machine/cpu_width.h"

namespace korvante::machine {

namespace {
// The 8086 accepts any number of prefixes; we stop at a number no real program reaches,
// so that a segment full of prefix bytes cannot spin inside one instruction.
constexpr unsigned kMaxPrefixes = 15;
constexpr uint8_t kNoOverride = 0xFF;

// An ALU operation as a type, so that a handler written over the width can take it too.
template <uint8_t kOp>
struct AluOp {
    static constexpr uint8_t value = kOp;
};

// The ALU operations on the loop's flags. These are functions rather than lambdas of the
// loop: a chain of lambdas calling lambdas, each holding references to the loop's
// variables, costs GCC the registers of those variables (a third of the loop's speed).
template <uint8_t kOp, unsigned kBits>
[[gnu::always_inline]] inline typename Width<kBits>::T alu_op(LazyFlags& lazy, unsigned a,
                                                              unsigned b) {
    unsigned res;
    if constexpr (kOp == alu::ADD || kOp == alu::ADC) {
        res = a + b + (kOp == alu::ADC && lazy.cf() ? 1u : 0u);
        lazy.added<kBits>(a, b, res);
    } else if constexpr (kOp == alu::SUB || kOp == alu::SBB || kOp == alu::CMP) {
        res = a - b - (kOp == alu::SBB && lazy.cf() ? 1u : 0u);
        lazy.subtracted<kBits>(a, b, res);
    } else {
        res = kOp == alu::OR ? (a | b) : kOp == alu::AND ? (a & b) : (a ^ b);
        lazy.logic<kBits>(res);
    }
    return typename Width<kBits>::T(res);
}

// The operation named by a reg field (the immediate groups 80h-83h).
template <unsigned kBits>
[[gnu::always_inline]] inline typename Width<kBits>::T alu_by(LazyFlags& lazy, uint8_t which,
                                                              unsigned a, unsigned b) {
    switch (which) {
    case alu::ADD: return alu_op<alu::ADD, kBits>(lazy, a, b);
    case alu::OR: return alu_op<alu::OR, kBits>(lazy, a, b);
    case alu::ADC: return alu_op<alu::ADC, kBits>(lazy, a, b);
    case alu::SBB: return alu_op<alu::SBB, kBits>(lazy, a, b);
    case alu::AND: return alu_op<alu::AND, kBits>(lazy, a, b);
    case alu::SUB: return alu_op<alu::SUB, kBits>(lazy, a, b);
    case alu::XOR: return alu_op<alu::XOR, kBits>(lazy, a, b);
    default: return alu_op<alu::CMP, kBits>(lazy, a, b);
    }
}

// INC and DEC.
template <unsigned kBits>
[[gnu::always_inline]] inline typename Width<kBits>::T inc(LazyFlags& lazy, unsigned a) {
    lazy.incremented<kBits>(a, a + 1);
    return typename Width<kBits>::T(a + 1);
}
template <unsigned kBits>
[[gnu::always_inline]] inline typename Width<kBits>::T dec(LazyFlags& lazy, unsigned a) {
    lazy.decremented<kBits>(a, a - 1);
    return typename Width<kBits>::T(a - 1);
}

// SHL, SHR and SAR by one, the common shifts, without leaving the loop; false for the
// others, which go to the shift family.
template <unsigned kBits>
[[gnu::always_inline]] inline bool shift_once(LazyFlags& lazy, uint8_t which, unsigned v,
                                              unsigned& res) {
    using W = Width<kBits>;
    unsigned cf, of;
    switch (which) {
    case 4:  // SHL
        res = (v << 1) & W::kMask;
        cf = (v >> (kBits - 1)) & 1;
        of = ((res >> (kBits - 1)) & 1) ^ cf;
        break;
    case 5:  // SHR
        res = v >> 1;
        cf = v & 1;
        of = (v >> (kBits - 1)) & 1;
        break;
    case 7:  // SAR
        res = (v >> 1) | (v & W::kSign);
        cf = v & 1;
        of = 0;
        break;
    default:
        return false;
    }
    lazy.shifted<kBits>(res, cf, of);
    return true;
}
}  // namespace

// The handlers form one large function, where the compiler stops inlining on its own; the
// loop's variables stay in registers only if every helper it uses is inlined.
#ifdef __GNUC__
#define KV_INLINE __attribute__((always_inline))
#else
#define KV_INLINE
#endif

// GCC's global common subexpression pass hoists work across the handlers' many joins and
// costs the loop a good tenth of its speed here (GCC's own manual advises the same for
// interpreters); the rest of the file is compiled as usual.
#if defined(__GNUC__) && !defined(__clang__)
#define KV_LOOP_OPTIONS __attribute__((optimize("no-gcse")))
#else
#define KV_LOOP_OPTIONS
#endif

#define KV_OP(hex) case 0x##hex:

// The end of every handler: count the next instruction against the budget and go to it.
#define KV_NEXT                                   \
    do {                                          \
        if (count >= limit) goto budget_used;     \
        ++count;                                  \
        start = ip;                               \
        seg = kNoOverride;                        \
        rep = Rep::None;                          \
        op = fetch<8>(ip, cs_base);               \
        goto decode;                              \
    } while (0)

// Runs an out-of-line family with the state handed over, and carries on if it says Next.
#define KV_OUT_OF_LINE(call)                      \
    do {                                          \
        hand_over();                              \
        Outcome outcome_ = (call);                \
        if (outcome_ != Outcome::Next) return outcome_; \
        take_back();                              \
        KV_NEXT;                                  \
    } while (0)

// A pair of opcodes that differ only in the operand width (bit 0: byte, word): the handler
// is written once, over the width, and each opcode keeps its own case.
#define KV_WIDTHS(o8, o16, handler, ...)                                             \
    KV_OP(o8) {                                                                      \
        handler(Byte{} __VA_OPT__(, ) __VA_ARGS__);                                  \
        KV_NEXT;                                                                     \
    }                                                                                \
    KV_OP(o16) {                                                                     \
        handler(Word{} __VA_OPT__(, ) __VA_ARGS__);                                  \
        KV_NEXT;                                                                     \
    }

// The eight ALU operations share six encodings each (00h-3Dh): r/m,reg and reg,r/m in byte
// and word size, and the accumulator with an immediate.
#define KV_ALU_FORMS(OP, o0, o1, o2, o3, o4, o5)                                     \
    KV_WIDTHS(o0, o1, alu_rm_reg, AluOp<OP>{})                                       \
    KV_WIDTHS(o2, o3, alu_reg_rm, AluOp<OP>{})                                       \
    KV_WIDTHS(o4, o5, alu_acc_imm, AluOp<OP>{})

#define KV_JCC(h, cc)                                                              \
    KV_OP(h) {                                                                     \
        int8_t disp = int8_t(fetch<8>(ip, cs_base));                               \
        if (lazy.condition(cc)) ip = uint16_t(ip + disp);                          \
        KV_NEXT;                                                                   \
    }

KV_LOOP_OPTIONS Cpu::Outcome Cpu::execute(uint64_t limit) {
    auto& r = state.regs;
    uint16_t ip = state.ip;
    uint32_t cs_base = uint32_t(state.sregs[CS]) << 4;
    uint64_t count = instructions_;
    LazyFlags lazy(state.flags);
    uint16_t start = ip;
    uint8_t seg = kNoOverride;
    Rep rep = Rep::None;
    uint8_t op = 0;

    // The one place the loop's variables go back into the Cpu, and come out again.
    auto hand_over = [&]() KV_INLINE {
        state.ip = ip;
        state.flags = lazy.word();
        instructions_ = count;
        start_ip_ = start;
        seg_override_ = seg;
        rep_ = rep;
    };
    auto take_back = [&]() KV_INLINE {
        ip = state.ip;
        cs_base = uint32_t(state.sregs[CS]) << 4;
        count = instructions_;
        lazy.load(state.flags);
    };
    // Shifts and rotates only read and write the flags.
    auto with_flags = [&](auto operation) KV_INLINE {
        state.flags = lazy.word();
        auto result = operation();
        lazy.load(state.flags);
        return result;
    };
    auto set_sreg = [&](uint8_t which, uint16_t value) KV_INLINE {
        state.sregs[which] = value;
        cs_base = uint32_t(state.sregs[CS]) << 4;
    };

    // The handlers of the opcode pairs, written once over the operand width: each takes
    // Byte{} or Word{} first, and W is its Width.
    auto alu_rm_reg = [&](auto width, auto operation) KV_INLINE {
        using W = decltype(width);
        constexpr uint8_t kOp = decltype(operation)::value;
        Modrm m = decode_modrm(ip, cs_base, seg);
        auto res = alu_op<kOp, W::kBits>(lazy, read_rm<W::kBits>(m), reg<W::kBits>(m.reg));
        if constexpr (kOp != alu::CMP) write_rm<W::kBits>(m, res);
    };
    auto alu_reg_rm = [&](auto width, auto operation) KV_INLINE {
        using W = decltype(width);
        constexpr uint8_t kOp = decltype(operation)::value;
        Modrm m = decode_modrm(ip, cs_base, seg);
        auto res = alu_op<kOp, W::kBits>(lazy, reg<W::kBits>(m.reg), read_rm<W::kBits>(m));
        if constexpr (kOp != alu::CMP) reg<W::kBits>(m.reg) = res;
    };
    auto alu_acc_imm = [&](auto width, auto operation) KV_INLINE {
        using W = decltype(width);
        constexpr uint8_t kOp = decltype(operation)::value;
        auto res = alu_op<kOp, W::kBits>(lazy, reg<W::kBits>(W::kAcc),
                                         fetch<W::kBits>(ip, cs_base));
        if constexpr (kOp != alu::CMP) reg<W::kBits>(W::kAcc) = res;
    };
    // The immediate groups 80h-83h pick the operation from the reg field.
    auto alu_rm_imm = [&](auto width, const Modrm& m, unsigned imm) KV_INLINE {
        using W = decltype(width);
        auto res = alu_by<W::kBits>(lazy, m.reg, read_rm<W::kBits>(m), imm);
        if (m.reg != alu::CMP) write_rm<W::kBits>(m, res);
    };
    auto test_rm_reg = [&](auto width) KV_INLINE {
        using W = decltype(width);
        Modrm m = decode_modrm(ip, cs_base, seg);
        lazy.logic<W::kBits>(unsigned(read_rm<W::kBits>(m) & reg<W::kBits>(m.reg)));
    };
    auto test_acc_imm = [&](auto width) KV_INLINE {
        using W = decltype(width);
        lazy.logic<W::kBits>(unsigned(reg<W::kBits>(W::kAcc) & fetch<W::kBits>(ip, cs_base)));
    };
    auto xchg_rm_reg = [&](auto width) KV_INLINE {
        using W = decltype(width);
        Modrm m = decode_modrm(ip, cs_base, seg);
        auto v = read_rm<W::kBits>(m);
        write_rm<W::kBits>(m, reg<W::kBits>(m.reg));
        reg<W::kBits>(m.reg) = v;
    };
    auto mov_rm_reg = [&](auto width) KV_INLINE {
        using W = decltype(width);
        Modrm m = decode_modrm(ip, cs_base, seg);
        write_rm<W::kBits>(m, reg<W::kBits>(m.reg));
    };
    auto mov_reg_rm = [&](auto width) KV_INLINE {
        using W = decltype(width);
        Modrm m = decode_modrm(ip, cs_base, seg);
        reg<W::kBits>(m.reg) = read_rm<W::kBits>(m);
    };
    auto mov_acc_mem = [&](auto width) KV_INLINE {
        using W = decltype(width);
        reg<W::kBits>(W::kAcc) = read_mem<W::kBits>(data_base(DS, seg), fetch<16>(ip, cs_base));
    };
    auto mov_mem_acc = [&](auto width) KV_INLINE {
        using W = decltype(width);
        write_mem<W::kBits>(data_base(DS, seg), fetch<16>(ip, cs_base), reg<W::kBits>(W::kAcc));
    };
    // B0h-BFh: the register number is the opcode's low three bits.
    auto mov_reg_imm = [&](auto width, uint8_t index) KV_INLINE {
        using W = decltype(width);
        reg<W::kBits>(index) = fetch<W::kBits>(ip, cs_base);
    };
    // C6h/C7h: only reg field 0 is an instruction.
    auto mov_rm_imm = [&](auto width) KV_INLINE {
        using W = decltype(width);
        Modrm m = decode_modrm(ip, cs_base, seg);
        if (m.reg != 0) return false;
        write_rm<W::kBits>(m, fetch<W::kBits>(ip, cs_base));
        return true;
    };
    auto shift_by_one = [&](auto width) KV_INLINE {
        using W = decltype(width);
        Modrm m = decode_modrm(ip, cs_base, seg);
        auto v = read_rm<W::kBits>(m);
        unsigned res;
        if (shift_once<W::kBits>(lazy, m.reg, v, res))
            write_rm<W::kBits>(m, typename W::T(res));
        else
            write_rm<W::kBits>(
                m, with_flags([&]() KV_INLINE { return shift<W::kBits>(m.reg, v, 1); }));
    };
    auto shift_by_cl = [&](auto width) KV_INLINE {
        using W = decltype(width);
        Modrm m = decode_modrm(ip, cs_base, seg);
        write_rm<W::kBits>(m, with_flags([&] {
            return shift<W::kBits>(m.reg, read_rm<W::kBits>(m), uint8_t(r[CX]));
        }));
    };

    KV_NEXT;

decode:
    switch (op) {
    KV_ALU_FORMS(alu::ADD, 00, 01, 02, 03, 04, 05)
    KV_ALU_FORMS(alu::OR, 08, 09, 0A, 0B, 0C, 0D)
    KV_ALU_FORMS(alu::ADC, 10, 11, 12, 13, 14, 15)
    KV_ALU_FORMS(alu::SBB, 18, 19, 1A, 1B, 1C, 1D)
    KV_ALU_FORMS(alu::AND, 20, 21, 22, 23, 24, 25)
    KV_ALU_FORMS(alu::SUB, 28, 29, 2A, 2B, 2C, 2D)
    KV_ALU_FORMS(alu::XOR, 30, 31, 32, 33, 34, 35)
    KV_ALU_FORMS(alu::CMP, 38, 39, 3A, 3B, 3C, 3D)

    KV_OP(06) KV_OP(0E) KV_OP(16) KV_OP(1E) {  // PUSH sreg
        push(state.sregs[(op >> 3) & 3]);
        KV_NEXT;
    }
    KV_OP(07) KV_OP(0F) KV_OP(17) KV_OP(1F) {  // POP sreg; 0Fh is POP CS on the 8086
        set_sreg(uint8_t((op >> 3) & 3), pop());
        KV_NEXT;
    }

    KV_OP(26) KV_OP(2E) KV_OP(36) KV_OP(3E) {
        seg = uint8_t((op >> 3) & 3);
        goto prefix;
    }
    KV_OP(F0) KV_OP(F1) {  // LOCK (F1h is its alias): there is no bus to lock
        goto prefix;
    }
    KV_OP(F2) {
        rep = Rep::Repne;
        goto prefix;
    }
    KV_OP(F3) {
        rep = Rep::Repe;
        goto prefix;
    }

    KV_OP(27) KV_OUT_OF_LINE((daa(), Outcome::Next));
    KV_OP(2F) KV_OUT_OF_LINE((das(), Outcome::Next));
    KV_OP(37) KV_OUT_OF_LINE((aaa(), Outcome::Next));
    KV_OP(3F) KV_OUT_OF_LINE((aas(), Outcome::Next));

    KV_OP(40) KV_OP(41) KV_OP(42) KV_OP(43) KV_OP(44) KV_OP(45) KV_OP(46) KV_OP(47) {
        r[op & 7] = inc<16>(lazy, r[op & 7]);
        KV_NEXT;
    }
    KV_OP(48) KV_OP(49) KV_OP(4A) KV_OP(4B) KV_OP(4C) KV_OP(4D) KV_OP(4E) KV_OP(4F) {
        r[op & 7] = dec<16>(lazy, r[op & 7]);
        KV_NEXT;
    }
    KV_OP(50) KV_OP(51) KV_OP(52) KV_OP(53) KV_OP(55) KV_OP(56) KV_OP(57) {
        push(r[op & 7]);
        KV_NEXT;
    }
    KV_OP(54) {  // the 8086 pushes SP as it is after the decrement
        push(uint16_t(r[SP] - 2));
        KV_NEXT;
    }
    KV_OP(58) KV_OP(59) KV_OP(5A) KV_OP(5B) KV_OP(5C) KV_OP(5D) KV_OP(5E) KV_OP(5F) {
        r[op & 7] = pop();
        KV_NEXT;
    }

    // 60h-6Fh decode as 70h-7Fh on the 8086.
    KV_OP(60) KV_JCC(70, 0x0)
    KV_OP(61) KV_JCC(71, 0x1)
    KV_OP(62) KV_JCC(72, 0x2)
    KV_OP(63) KV_JCC(73, 0x3)
    KV_OP(64) KV_JCC(74, 0x4)
    KV_OP(65) KV_JCC(75, 0x5)
    KV_OP(66) KV_JCC(76, 0x6)
    KV_OP(67) KV_JCC(77, 0x7)
    KV_OP(68) KV_JCC(78, 0x8)
    KV_OP(69) KV_JCC(79, 0x9)
    KV_OP(6A) KV_JCC(7A, 0xA)
    KV_OP(6B) KV_JCC(7B, 0xB)
    KV_OP(6C) KV_JCC(7C, 0xC)
    KV_OP(6D) KV_JCC(7D, 0xD)
    KV_OP(6E) KV_JCC(7E, 0xE)
    KV_OP(6F) KV_JCC(7F, 0xF)

    KV_OP(80) KV_OP(82) {  // 82h is an alias of 80h
        Modrm m = decode_modrm(ip, cs_base, seg);
        alu_rm_imm(Byte{}, m, fetch<8>(ip, cs_base));
        KV_NEXT;
    }
    KV_OP(81) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        alu_rm_imm(Word{}, m, fetch<16>(ip, cs_base));
        KV_NEXT;
    }
    KV_OP(83) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        const uint16_t imm = uint16_t(int8_t(fetch<8>(ip, cs_base)));  // sign-extended
        alu_rm_imm(Word{}, m, imm);
        KV_NEXT;
    }
    KV_WIDTHS(84, 85, test_rm_reg)
    KV_WIDTHS(86, 87, xchg_rm_reg)
    KV_WIDTHS(88, 89, mov_rm_reg)
    KV_WIDTHS(8A, 8B, mov_reg_rm)
    KV_OP(8C) {  // the 8086 decodes only two bits of the segment register number
        Modrm m = decode_modrm(ip, cs_base, seg);
        write_rm<16>(m, state.sregs[m.reg & 3]);
        KV_NEXT;
    }
    KV_OP(8D) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        if (m.is_reg) {
            hand_over();
            return fail("LEA with a register operand");
        }
        r[m.reg] = m.offset;
        KV_NEXT;
    }
    KV_OP(8E) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        set_sreg(uint8_t(m.reg & 3), read_rm<16>(m));
        KV_NEXT;
    }
    KV_OP(8F) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        if (m.reg != 0) {
            hand_over();
            return fail("undefined opcode");
        }
        write_rm<16>(m, pop());
        KV_NEXT;
    }

    KV_OP(90) KV_OP(9B) {  // NOP; WAIT: there is no coprocessor to wait for
        KV_NEXT;
    }
    KV_OP(91) KV_OP(92) KV_OP(93) KV_OP(94) KV_OP(95) KV_OP(96) KV_OP(97) {
        uint16_t v = r[op & 7];
        r[op & 7] = r[AX];
        r[AX] = v;
        KV_NEXT;
    }
    KV_OP(98) {
        r[AX] = uint16_t(int16_t(int8_t(uint8_t(r[AX]))));
        KV_NEXT;
    }
    KV_OP(99) {
        r[DX] = (r[AX] & 0x8000) ? 0xFFFF : 0;
        KV_NEXT;
    }
    KV_OP(9A) {
        uint16_t offset = fetch<16>(ip, cs_base);
        uint16_t segment = fetch<16>(ip, cs_base);
        push(state.sregs[CS]);
        push(ip);
        set_sreg(CS, segment);
        ip = offset;
        KV_NEXT;
    }
    KV_OP(9C) {
        push(flags::image(lazy.word()));
        KV_NEXT;
    }
    KV_OP(9D) {
        lazy.load(flags::from_image(pop()));
        KV_NEXT;
    }
    KV_OP(9E) {
        constexpr uint16_t kLow = flags::SF | flags::ZF | flags::AF | flags::PF | flags::CF;
        lazy.load(flags::from_image(uint16_t((lazy.word() & ~kLow) | (state.ah() & kLow))));
        KV_NEXT;
    }
    KV_OP(9F) {
        state.set_ah(uint8_t(flags::image(lazy.word())));
        KV_NEXT;
    }

    KV_WIDTHS(A0, A1, mov_acc_mem)
    KV_WIDTHS(A2, A3, mov_mem_acc)
    // One case for both widths: cases with few targets spread over a short range make
    // GCC split the dispatch switch into bit tests and several tables.
    KV_OP(A4) KV_OP(A5) KV_OP(A6) KV_OP(A7)
    KV_OP(AA) KV_OP(AB) KV_OP(AC) KV_OP(AD) KV_OP(AE) KV_OP(AF) {
        KV_OUT_OF_LINE(string_op(op));
    }
    KV_WIDTHS(A8, A9, test_acc_imm)

    KV_OP(B0) KV_OP(B1) KV_OP(B2) KV_OP(B3) KV_OP(B4) KV_OP(B5) KV_OP(B6) KV_OP(B7) {
        mov_reg_imm(Byte{}, op & 7);
        KV_NEXT;
    }
    KV_OP(B8) KV_OP(B9) KV_OP(BA) KV_OP(BB) KV_OP(BC) KV_OP(BD) KV_OP(BE) KV_OP(BF) {
        mov_reg_imm(Word{}, op & 7);
        KV_NEXT;
    }

    KV_OP(C0) KV_OP(C2) {  // C0h is an alias of C2h
        uint16_t release = fetch<16>(ip, cs_base);
        ip = pop();
        r[SP] = uint16_t(r[SP] + release);
        KV_NEXT;
    }
    KV_OP(C1) KV_OP(C3) {
        ip = pop();
        KV_NEXT;
    }
    KV_OP(C4) KV_OP(C5) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        if (m.is_reg) {
            hand_over();
            return fail("far pointer load with a register operand");
        }
        r[m.reg] = read_mem<16>(m.base, m.offset);
        set_sreg(op == 0xC4 ? ES : DS, read_mem<16>(m.base, uint16_t(m.offset + 2)));
        KV_NEXT;
    }
    KV_OP(C6) {
        if (!mov_rm_imm(Byte{})) {
            hand_over();
            return fail("undefined opcode");
        }
        KV_NEXT;
    }
    KV_OP(C7) {
        if (!mov_rm_imm(Word{})) {
            hand_over();
            return fail("undefined opcode");
        }
        KV_NEXT;
    }
    KV_OP(C8) KV_OP(CA) {  // C8h is an alias of CAh
        uint16_t release = fetch<16>(ip, cs_base);
        ip = pop();
        set_sreg(CS, pop());
        r[SP] = uint16_t(r[SP] + release);
        KV_NEXT;
    }
    KV_OP(C9) KV_OP(CB) {
        ip = pop();
        set_sreg(CS, pop());
        KV_NEXT;
    }
    KV_OP(CC) KV_OUT_OF_LINE((interrupt(3), Outcome::Next));
    KV_OP(CD) {
        uint8_t number = fetch<8>(ip, cs_base);
        KV_OUT_OF_LINE((interrupt(number), Outcome::Next));
    }
    KV_OP(CE) {
        if (lazy.condition(0x0)) KV_OUT_OF_LINE((interrupt(4), Outcome::Next));
        KV_NEXT;
    }
    KV_OP(CF) {
        ip = pop();
        set_sreg(CS, pop());
        lazy.load(flags::from_image(pop()));
        KV_NEXT;
    }

    KV_WIDTHS(D0, D1, shift_by_one)
    KV_WIDTHS(D2, D3, shift_by_cl)
    KV_OP(D4) {
        uint8_t base = fetch<8>(ip, cs_base);
        KV_OUT_OF_LINE(aam(base));
    }
    KV_OP(D5) {
        uint8_t base = fetch<8>(ip, cs_base);
        KV_OUT_OF_LINE((aad(base), Outcome::Next));
    }
    KV_OP(D6) {  // SALC: AL from the carry, undocumented but present on every 8086
        state.set_al(lazy.cf() ? 0xFF : 0x00);
        KV_NEXT;
    }
    KV_OP(D7) {
        state.set_al(read_mem<8>(data_base(DS, seg), uint16_t(r[BX] + state.al())));
        KV_NEXT;
    }
    KV_OP(D8) KV_OP(D9) KV_OP(DA) KV_OP(DB) KV_OP(DC) KV_OP(DD) KV_OP(DE) KV_OP(DF) {
        // ESC without a coprocessor: the operand is decoded and nothing else happens.
        decode_modrm(ip, cs_base, seg);
        KV_NEXT;
    }

    KV_OP(E0) {  // LOOPNZ
        int8_t disp = int8_t(fetch<8>(ip, cs_base));
        r[CX] = uint16_t(r[CX] - 1);
        if (r[CX] != 0 && !lazy.zf()) ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E1) {  // LOOPZ
        int8_t disp = int8_t(fetch<8>(ip, cs_base));
        r[CX] = uint16_t(r[CX] - 1);
        if (r[CX] != 0 && lazy.zf()) ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E2) {  // LOOP
        int8_t disp = int8_t(fetch<8>(ip, cs_base));
        r[CX] = uint16_t(r[CX] - 1);
        if (r[CX] != 0) ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E3) {
        int8_t disp = int8_t(fetch<8>(ip, cs_base));
        if (r[CX] == 0) ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E4) KV_OP(E5) KV_OP(EC) KV_OP(ED) {
        KV_OUT_OF_LINE(port_in(op));
    }
    KV_OP(E6) KV_OP(E7) KV_OP(EE) KV_OP(EF) {
        KV_OUT_OF_LINE(port_out(op));
    }
    KV_OP(E8) {
        uint16_t disp = fetch<16>(ip, cs_base);
        push(ip);
        ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E9) {
        uint16_t disp = fetch<16>(ip, cs_base);
        ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(EA) {
        uint16_t offset = fetch<16>(ip, cs_base);
        set_sreg(CS, fetch<16>(ip, cs_base));
        ip = offset;
        KV_NEXT;
    }
    KV_OP(EB) {
        int8_t disp = int8_t(fetch<8>(ip, cs_base));
        ip = uint16_t(ip + disp);
        KV_NEXT;
    }

    KV_OP(F4) {
        hand_over();
        return Outcome::Halt;
    }
    KV_OP(F5) {
        lazy.load(uint16_t(lazy.word() ^ flags::CF));
        KV_NEXT;
    }
    KV_OP(F6) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        KV_OUT_OF_LINE(group3<8>(m));
    }
    KV_OP(F7) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        KV_OUT_OF_LINE(group3<16>(m));
    }
    KV_OP(F8) {
        lazy.load(uint16_t(lazy.word() & ~flags::CF));
        KV_NEXT;
    }
    KV_OP(F9) {
        lazy.load(uint16_t(lazy.word() | flags::CF));
        KV_NEXT;
    }
    KV_OP(FA) lazy.set_control(flags::IF, false); KV_NEXT;
    KV_OP(FB) lazy.set_control(flags::IF, true); KV_NEXT;
    KV_OP(FC) lazy.set_control(flags::DF, false); KV_NEXT;
    KV_OP(FD) lazy.set_control(flags::DF, true); KV_NEXT;

    KV_OP(FE) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        if (m.reg == 0) {
            write_rm<8>(m, inc<8>(lazy, read_rm<8>(m)));
            KV_NEXT;
        }
        if (m.reg == 1) {
            write_rm<8>(m, dec<8>(lazy, read_rm<8>(m)));
            KV_NEXT;
        }
        KV_OUT_OF_LINE(callback_or_fault());
    }
    KV_OP(FF) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        switch (m.reg) {
        case 0: write_rm<16>(m, inc<16>(lazy, read_rm<16>(m))); break;
        case 1: write_rm<16>(m, dec<16>(lazy, read_rm<16>(m))); break;
        case 2: {
            uint16_t target = read_rm<16>(m);
            push(ip);
            ip = target;
            break;
        }
        case 3: {
            if (m.is_reg) {
                hand_over();
                return fail("far call through a register");
            }
            uint16_t offset = read_mem<16>(m.base, m.offset);
            uint16_t segment = read_mem<16>(m.base, uint16_t(m.offset + 2));
            push(state.sregs[CS]);
            push(ip);
            set_sreg(CS, segment);
            ip = offset;
            break;
        }
        case 4:
            ip = read_rm<16>(m);
            break;
        case 5: {
            if (m.is_reg) {
                hand_over();
                return fail("far jump through a register");
            }
            uint16_t offset = read_mem<16>(m.base, m.offset);
            set_sreg(CS, read_mem<16>(m.base, uint16_t(m.offset + 2)));
            ip = offset;
            break;
        }
        default:  // 6, and 7 as its alias
            if (m.is_reg && m.rm == SP)
                push(uint16_t(r[SP] - 2));
            else
                push(read_rm<16>(m));
            break;
        }
        KV_NEXT;
    }
    }

prefix:
    if (uint16_t(ip - start) > kMaxPrefixes) {  // every byte so far was a prefix
        hand_over();
        return fail("too many prefixes");
    }
    op = fetch<8>(ip, cs_base);
    goto decode;

budget_used:
    hand_over();
    return Outcome::Next;
}

#undef KV_JCC
#undef KV_ALU_FORMS
#undef KV_WIDTHS
#undef KV_OUT_OF_LINE
#undef KV_NEXT
#undef KV_OP
#undef KV_INLINE
#undef KV_LOOP_OPTIONS

StopReason Cpu::run(uint64_t max_instructions) {
    // The sum is capped instead of wrapping. With a count of 10 and the largest budget, a wrapped
    // limit would be 9, and the loop would stop without running anything.
    uint64_t limit = max_instructions > std::numeric_limits<uint64_t>::max() - instructions_
                         ? std::numeric_limits<uint64_t>::max()
                         : instructions_ + max_instructions;
    // Repeated string instructions get the same absolute limit as the loop. A nested run() sets
    // this field too, which is why KeepLimit restores it around callbacks and port handlers.
    rep_limit_ = limit;
    return stop_reason(execute(limit));
}

StopReason Cpu::step() {
    // The REP limit is lifted here, so the budget of one instruction does not become a budget of
    // one repetition. At the largest possible count the limit equals the count and nothing is
    // executed.
    rep_limit_ = std::numeric_limits<uint64_t>::max();
    uint64_t limit = instructions_ == std::numeric_limits<uint64_t>::max()
                         ? instructions_
                         : instructions_ + 1;
    return stop_reason(execute(limit));
}

StopReason Cpu::stop_reason(Outcome outcome) {
    switch (outcome) {
    case Outcome::Halt: return StopReason::Halted;
    case Outcome::Fault: return StopReason::Fault;
    // The request is used up here; left set, it would end the next run at its first callback or
    // port access.
    case Outcome::Stop: stop_requested_ = false; return StopReason::Requested;
    case Outcome::Next:
    case Outcome::Paused: break;
    }
    // Both a finished step and a used-up budget arrive here as Next, so step() reports Budget when
    // its instruction ends normally.
    return StopReason::Budget;
}

}  // namespace korvante::machine
