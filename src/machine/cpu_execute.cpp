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

namespace korvante::machine {

namespace {
// The 8086 accepts any number of prefixes; we stop at a number no real program reaches,
// so that a segment full of prefix bytes cannot spin inside one instruction.
constexpr unsigned kMaxPrefixes = 15;
// data_base() tests for this same value. A segment prefix yields 0 to 3, so FFh cannot be mistaken
// for a chosen segment.
constexpr uint8_t kNoOverride = 0xFF;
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

// The digits are pasted after 0x, so KV_OP(0F) becomes case 0x0F: and opcodes can be written as
// bare hex. Several labels may stand in a row before one body.
#define KV_OP(hex) case 0x##hex:

// The end of every handler: count the next instruction against the budget and go to it.
#define KV_NEXT                                   \
    do {                                          \
        if (count >= limit) goto budget_used;     \
        ++count;                                  \
        start = ip;                               \
        seg = kNoOverride;                        \
        rep = Rep::None;                          \
        op = fetch8(ip, cs_base);                 \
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

// The eight ALU operations share six encodings each (00h-3Dh): r/m,reg and reg,r/m in byte
// and word size, and the accumulator with an immediate.
#define KV_ALU_FORMS(OP, o0, o1, o2, o3, o4, o5)                                                      \
    KV_OP(o0) {                                                                  \
        Modrm m = decode_modrm(ip, cs_base, seg);                                  \
        uint8_t res = alu8.template operator()<OP>(read_rm8(m), reg8(m.reg));      \
        if constexpr (OP != alu::CMP) write_rm8(m, res);                           \
        KV_NEXT;                                                                   \
    }                                                                              \
    KV_OP(o1) {                                                                  \
        Modrm m = decode_modrm(ip, cs_base, seg);                                  \
        uint16_t res = alu16.template operator()<OP>(read_rm16(m), r[m.reg]);      \
        if constexpr (OP != alu::CMP) write_rm16(m, res);                          \
        KV_NEXT;                                                                   \
    }                                                                              \
    KV_OP(o2) {                                                                  \
        Modrm m = decode_modrm(ip, cs_base, seg);                                  \
        uint8_t res = alu8.template operator()<OP>(reg8(m.reg), read_rm8(m));      \
        if constexpr (OP != alu::CMP) reg8(m.reg) = res;                           \
        KV_NEXT;                                                                   \
    }                                                                              \
    KV_OP(o3) {                                                                  \
        Modrm m = decode_modrm(ip, cs_base, seg);                                  \
        uint16_t res = alu16.template operator()<OP>(r[m.reg], read_rm16(m));      \
        if constexpr (OP != alu::CMP) r[m.reg] = res;                              \
        KV_NEXT;                                                                   \
    }                                                                              \
    KV_OP(o4) {                                                                  \
        uint8_t res = alu8.template operator()<OP>(uint8_t(r[AX]), fetch8(ip, cs_base)); \
        if constexpr (OP != alu::CMP) set_al(res);                           \
        KV_NEXT;                                                                   \
    }                                                                              \
    KV_OP(o5) {                                                                  \
        uint16_t res = alu16.template operator()<OP>(r[AX], fetch16(ip, cs_base)); \
        if constexpr (OP != alu::CMP) r[AX] = res;                                 \
        KV_NEXT;                                                                   \
    }

// The displacement is fetched whether or not the jump is taken, because ip must end up past it and
// the jump counts from there. With the opcode at 0100h and displacement FEh (-2), ip is 0102h
// after the fetch and the jump lands on 0100h again.
#define KV_JCC(h, cc)                                                              \
    KV_OP(h) {                                                                     \
        int8_t disp = int8_t(fetch8(ip, cs_base));                                 \
        if (lazy.condition(cc)) ip = uint16_t(ip + disp);                          \
        KV_NEXT;                                                                   \
    }

// The limit is an absolute value of the instruction count, not a number of instructions still to
// run. The loop returns Next when the count reaches it, and otherwise whatever a handler returns:
// Halt, a failure, or the outcome of an out-of-line family. Prefixes count as part of their
// instruction.
KV_LOOP_OPTIONS Cpu::Outcome Cpu::execute(uint64_t limit) {
    // The general registers are not copied: r refers to the Cpu's own array, so reg8(), push() and
    // pop() agree with the loop without a hand-over.
    auto& r = state.regs;
    // From here until a hand-over state.ip is stale, so handlers must use this copy and pass it to
    // the fetch helpers that take ip and cs_base.
    uint16_t ip = state.ip;
    uint32_t cs_base = uint32_t(state.sregs[CS]) << 4;
    uint64_t count = instructions_;
    LazyFlags lazy(state.flags);
    // Offset of the instruction's first byte, prefixes included. The prefix limit is measured from
    // it, and hand_over() stores it as start_ip_.
    uint16_t start = ip;
    uint8_t seg = kNoOverride;
    Rep rep = Rep::None;
    uint8_t op = 0;

    // The one place the loop's variables go back into the Cpu, and come out again.
    auto hand_over = [&]() KV_INLINE {
        // This is the offset after the bytes fetched so far. interrupt() pushes it as the return
        // address, and port_in(), port_out() and callback_or_fault() fetch their remaining bytes
        // from it.
        state.ip = ip;
        // The families work on the plain word: daa() reads CF and AF from it and interrupt()
        // pushes it, so pending flags must be settled before either runs.
        state.flags = lazy.word();
        instructions_ = count;
        start_ip_ = start;
        seg_override_ = seg;
        rep_ = rep;
    };
    // Needed after each family that returns Next, since it may have moved any of these: an
    // interrupt replaces CS and IP, and a callback that runs 8086 code advances the count. The
    // variables start, seg and rep are left out because KV_NEXT sets them afresh.
    auto take_back = [&]() KV_INLINE {
        ip = state.ip;
        cs_base = uint32_t(state.sregs[CS]) << 4;
        count = instructions_;
        lazy.load(state.flags);
    };
    // Shifts and rotates only read and write the flags.
    auto with_flags = [&](auto operation) KV_INLINE {
        // shift8() and shift16() see the flags in the Cpu, so the word is settled before the call
        // and reloaded after it. Without this a rotate through carry would take in an old CF. The
        // count and ip stay in the loop's variables, which makes this cheaper than a full
        // hand-over.
        state.flags = lazy.word();
        auto result = operation();
        lazy.load(state.flags);
        return result;
    };
    // Segment registers must be written through here, because cs_base is a cached copy of CS * 16
    // and the next fetch uses it. The base is recomputed even when another register changes, which
    // saves a test. The data segments need no such care, as data_base() reads them at each access.
    auto set_sreg = [&](uint8_t which, uint16_t value) KV_INLINE {
        state.sregs[which] = value;
        cs_base = uint32_t(state.sregs[CS]) << 4;
    };
    auto set_al = [&](uint8_t v) KV_INLINE { state.set_al(v); };
    auto set_ah = [&](uint8_t v) KV_INLINE { state.set_ah(v); };

    // The operation is a template argument, so each handler contains just its own branch. The
    // result is kept wider than a byte until the flags are recorded, because the carry shows in
    // bit 8: F0h + 20h = 110h gives 10h with CF set.
    auto alu8 = [&]<uint8_t kOp>(uint8_t a, uint8_t b) KV_INLINE -> uint8_t {
        unsigned res;
        if constexpr (kOp == alu::ADD || kOp == alu::ADC) {
            // The old carry has to be read before added() replaces the record it comes from. ADC
            // of FFh and 00h with CF set gives 100h, so the byte is 00h and CF is set again.
            res = unsigned(a) + b + (kOp == alu::ADC && lazy.cf() ? 1 : 0);
            lazy.added<8>(a, b, res);
        } else if constexpr (kOp == alu::SUB || kOp == alu::SBB || kOp == alu::CMP) {
            // Unsigned subtraction wraps, which leaves the borrow in bit 8: 3 - 5 is FFFFFFFEh, so
            // the byte is FEh and CF is set. CMP takes this path too, and its callers drop the
            // result.
            res = unsigned(a) - b - (kOp == alu::SBB && lazy.cf() ? 1 : 0);
            lazy.subtracted<8>(a, b, res);
        } else {
            res = kOp == alu::OR ? unsigned(a | b) : kOp == alu::AND ? unsigned(a & b)
                                                                      : unsigned(a ^ b);
            lazy.logic<8>(res);
        }
        return uint8_t(res);
    };
    // The word form of alu8, with the carry or borrow in bit 16 of the uncut result.
    auto alu16 = [&]<uint8_t kOp>(uint16_t a, uint16_t b) KV_INLINE -> uint16_t {
        unsigned res;
        if constexpr (kOp == alu::ADD || kOp == alu::ADC) {
            res = unsigned(a) + b + (kOp == alu::ADC && lazy.cf() ? 1 : 0);
            lazy.added<16>(a, b, res);
        } else if constexpr (kOp == alu::SUB || kOp == alu::SBB || kOp == alu::CMP) {
            res = unsigned(a) - b - (kOp == alu::SBB && lazy.cf() ? 1 : 0);
            lazy.subtracted<16>(a, b, res);
        } else {
            res = kOp == alu::OR ? unsigned(a | b) : kOp == alu::AND ? unsigned(a & b)
                                                                      : unsigned(a ^ b);
            lazy.logic<16>(res);
        }
        return uint16_t(res);
    };
    // The immediate groups 80h-83h pick the operation from the reg field.
    auto alu8_by = [&](uint8_t which, uint8_t a, uint8_t b) KV_INLINE -> uint8_t {
        // The operation is known only at run time here, so the switch turns the number into a
        // template argument. The reg field has three bits, so the default can only be 7, CMP.
        switch (which) {
        case alu::ADD: return alu8.template operator()<alu::ADD>(a, b);
        case alu::OR: return alu8.template operator()<alu::OR>(a, b);
        case alu::ADC: return alu8.template operator()<alu::ADC>(a, b);
        case alu::SBB: return alu8.template operator()<alu::SBB>(a, b);
        case alu::AND: return alu8.template operator()<alu::AND>(a, b);
        case alu::SUB: return alu8.template operator()<alu::SUB>(a, b);
        case alu::XOR: return alu8.template operator()<alu::XOR>(a, b);
        default: return alu8.template operator()<alu::CMP>(a, b);
        }
    };
    auto alu16_by = [&](uint8_t which, uint16_t a, uint16_t b) KV_INLINE -> uint16_t {
        switch (which) {
        case alu::ADD: return alu16.template operator()<alu::ADD>(a, b);
        case alu::OR: return alu16.template operator()<alu::OR>(a, b);
        case alu::ADC: return alu16.template operator()<alu::ADC>(a, b);
        case alu::SBB: return alu16.template operator()<alu::SBB>(a, b);
        case alu::AND: return alu16.template operator()<alu::AND>(a, b);
        case alu::SUB: return alu16.template operator()<alu::SUB>(a, b);
        case alu::XOR: return alu16.template operator()<alu::XOR>(a, b);
        default: return alu16.template operator()<alu::CMP>(a, b);
        }
    };
    // INC and DEC must leave CF as it was, so they have records of their own instead of using
    // added() and subtracted() with 1. FFh + 1 gives 00h with ZF set, and the carry out of bit 7
    // must not reach CF. The uncut result is passed on as in alu8.
    auto inc8 = [&](uint8_t a) KV_INLINE {
        uint8_t res = uint8_t(a + 1);
        lazy.incremented<8>(a, unsigned(a) + 1);
        return res;
    };
    auto dec8 = [&](uint8_t a) KV_INLINE {
        uint8_t res = uint8_t(a - 1);
        lazy.decremented<8>(a, unsigned(a) - 1);
        return res;
    };
    auto inc16 = [&](uint16_t a) KV_INLINE {
        uint16_t res = uint16_t(a + 1);
        lazy.incremented<16>(a, unsigned(a) + 1);
        return res;
    };
    auto dec16 = [&](uint16_t a) KV_INLINE {
        uint16_t res = uint16_t(a - 1);
        lazy.decremented<16>(a, unsigned(a) - 1);
        return res;
    };
    // SHL, SHR and SAR by one, the common shifts, without leaving the loop; the others
    // go to the shift family.
    auto shift_once = [&]<unsigned kBits>(uint8_t which, unsigned v, unsigned& res) KV_INLINE {
        // The caller passes the reg field as the operation. For any value but 4, 5 and 7 this
        // returns false with neither res nor the flags touched, so the caller may read res only
        // after true.
        constexpr unsigned kTop = 1u << (kBits - 1);
        unsigned cf, of;
        switch (which) {
        case 4:  // SHL
            // The mask drops the bit that moves out at the top, and OF tells whether the sign
            // changed. For the byte 81h the result is 02h with CF 1, and OF is 0 ^ 1 = 1.
            res = (v << 1) & ((1u << kBits) - 1);
            cf = (v >> (kBits - 1)) & 1;
            of = ((res >> (kBits - 1)) & 1) ^ cf;
            break;
        case 5:  // SHR
            res = v >> 1;
            cf = v & 1;
            // A zero always enters at the top, so the sign changes exactly when the old top bit
            // was set: 80h becomes 40h with OF 1.
            of = (v >> (kBits - 1)) & 1;
            break;
        case 7:  // SAR
            // The old sign bit is put back after the shift, so 81h becomes C0h with CF 1. The sign
            // cannot change, hence OF is 0.
            res = (v >> 1) | (v & kTop);
            cf = v & 1;
            of = 0;
            break;
        default:
            return false;
        }
        lazy.shifted<kBits>(res, cf, of);
        return true;
    };
    // The same masks as in interrupt(), so PUSHF and INT store the same image of the flags.
    auto flags_image = [&]() KV_INLINE {
        return uint16_t((lazy.word() | flags::kFixedOn) & ~flags::kFixedOff);
    };
    // Does what Cpu::load_flags() does, but into the lazy record. A value written to state.flags
    // here would be lost when the record is next written back.
    auto load_flags_word = [&](uint16_t value) KV_INLINE {
        lazy.load(uint16_t((value | flags::kFixedOn) & ~flags::kFixedOff));
    };

    // Entering through KV_NEXT puts the budget test before the first fetch too, so a limit already
    // reached executes nothing.
    KV_NEXT;

// Reached from KV_NEXT with the prefixes cleared, and from the prefix label with them kept. The
// cases cover all 256 byte values, so there is no default, and each handler leaves by a goto or a
// return; the code after the switch is entered by goto alone.
decode:
    switch (op) {
    // The opcodes in a row must follow the order of the macro's six forms. Each row starts at 8
    // times its alu::Op number: 28h is 5 * 8, SUB. The left operand is the destination, which
    // matters for the subtractions.
    KV_ALU_FORMS(alu::ADD, 00, 01, 02, 03, 04, 05)
    KV_ALU_FORMS(alu::OR, 08, 09, 0A, 0B, 0C, 0D)
    KV_ALU_FORMS(alu::ADC, 10, 11, 12, 13, 14, 15)
    KV_ALU_FORMS(alu::SBB, 18, 19, 1A, 1B, 1C, 1D)
    KV_ALU_FORMS(alu::AND, 20, 21, 22, 23, 24, 25)
    KV_ALU_FORMS(alu::SUB, 28, 29, 2A, 2B, 2C, 2D)
    KV_ALU_FORMS(alu::XOR, 30, 31, 32, 33, 34, 35)
    KV_ALU_FORMS(alu::CMP, 38, 39, 3A, 3B, 3C, 3D)

    KV_OP(06) KV_OP(0E) KV_OP(16) KV_OP(1E) {  // PUSH sreg
        // Bits 3 and 4 of the opcode are the segment register's number: 0Eh >> 3 is 1, CS.
        push(state.sregs[(op >> 3) & 3]);
        KV_NEXT;
    }
    KV_OP(07) KV_OP(0F) KV_OP(17) KV_OP(1F) {  // POP sreg; 0Fh is POP CS on the 8086
        // The word is popped before the register changes, so POP SS still reads from the old stack
        // segment. After POP CS the next fetch uses the new segment with ip carried on.
        set_sreg(uint8_t((op >> 3) & 3), pop());
        KV_NEXT;
    }

    KV_OP(26) KV_OP(2E) KV_OP(36) KV_OP(3E) {
        // Bits 3 and 4 again: 2Eh >> 3 is 5, and 5 & 3 is 1, CS. If several segment prefixes are
        // given, the last one holds.
        seg = uint8_t((op >> 3) & 3);
        goto prefix;
    }
    KV_OP(F0) KV_OP(F1) {  // LOCK (F1h is its alias): there is no bus to lock
        goto prefix;
    }
    KV_OP(F2) {
        // A later F2h or F3h replaces this one. The value leaves the loop through rep_ at a
        // hand-over; handlers that stay in the loop ignore it.
        rep = Rep::Repne;
        goto prefix;
    }
    KV_OP(F3) {
        rep = Rep::Repe;
        goto prefix;
    }

    // The adjust returns nothing, so the comma expression supplies the Next that the macro tests.
    // The extra parentheses keep its comma from splitting the macro's argument.
    KV_OP(27) KV_OUT_OF_LINE((daa(), Outcome::Next));
    KV_OP(2F) KV_OUT_OF_LINE((das(), Outcome::Next));
    KV_OP(37) KV_OUT_OF_LINE((aaa(), Outcome::Next));
    KV_OP(3F) KV_OUT_OF_LINE((aas(), Outcome::Next));

    KV_OP(40) KV_OP(41) KV_OP(42) KV_OP(43) KV_OP(44) KV_OP(45) KV_OP(46) KV_OP(47) {
        r[op & 7] = inc16(r[op & 7]);
        KV_NEXT;
    }
    KV_OP(48) KV_OP(49) KV_OP(4A) KV_OP(4B) KV_OP(4C) KV_OP(4D) KV_OP(4E) KV_OP(4F) {
        r[op & 7] = dec16(r[op & 7]);
        KV_NEXT;
    }
    KV_OP(50) KV_OP(51) KV_OP(52) KV_OP(53) KV_OP(55) KV_OP(56) KV_OP(57) {
        push(r[op & 7]);
        KV_NEXT;
    }
    KV_OP(54) {  // the 8086 pushes SP as it is after the decrement
        // The argument is worked out before push() moves SP, so the 2 is taken off here: with SP
        // at 0100h, the word 00FEh is stored at offset 00FEh.
        push(uint16_t(r[SP] - 2));
        KV_NEXT;
    }
    KV_OP(58) KV_OP(59) KV_OP(5A) KV_OP(5B) KV_OP(5C) KV_OP(5D) KV_OP(5E) KV_OP(5F) {
        // For POP SP the popped word wins: pop() adds 2 to SP first, and the assignment then
        // overwrites it.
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
        // The displacement bytes come before the immediate, so the ModR/M byte must be decoded
        // before the immediate is fetched. This holds for each handler with both.
        Modrm m = decode_modrm(ip, cs_base, seg);
        uint8_t v = alu8_by(m.reg, read_rm8(m), fetch8(ip, cs_base));
        if (m.reg != alu::CMP) write_rm8(m, v);
        KV_NEXT;
    }
    KV_OP(81) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        uint16_t v = alu16_by(m.reg, read_rm16(m), fetch16(ip, cs_base));
        if (m.reg != alu::CMP) write_rm16(m, v);
        KV_NEXT;
    }
    KV_OP(83) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        // The immediate byte is sign-extended to a word: FEh becomes FFFEh, so adding it to 5
        // gives 10003h, which is 3 with CF set.
        uint16_t v = alu16_by(m.reg, read_rm16(m), uint16_t(int8_t(fetch8(ip, cs_base))));
        if (m.reg != alu::CMP) write_rm16(m, v);
        KV_NEXT;
    }
    KV_OP(84) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        lazy.logic<8>(unsigned(read_rm8(m) & reg8(m.reg)));
        KV_NEXT;
    }
    KV_OP(85) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        lazy.logic<16>(unsigned(read_rm16(m) & r[m.reg]));
        KV_NEXT;
    }
    KV_OP(86) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        uint8_t v = read_rm8(m);
        write_rm8(m, reg8(m.reg));
        reg8(m.reg) = v;
        KV_NEXT;
    }
    KV_OP(87) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        uint16_t v = read_rm16(m);
        write_rm16(m, r[m.reg]);
        r[m.reg] = v;
        KV_NEXT;
    }
    KV_OP(88) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        write_rm8(m, reg8(m.reg));
        KV_NEXT;
    }
    KV_OP(89) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        write_rm16(m, r[m.reg]);
        KV_NEXT;
    }
    KV_OP(8A) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        reg8(m.reg) = read_rm8(m);
        KV_NEXT;
    }
    KV_OP(8B) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        r[m.reg] = read_rm16(m);
        KV_NEXT;
    }
    KV_OP(8C) {  // the 8086 decodes only two bits of the segment register number
        Modrm m = decode_modrm(ip, cs_base, seg);
        write_rm16(m, state.sregs[m.reg & 3]);
        KV_NEXT;
    }
    KV_OP(8D) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        // A register has no address, and decode_modrm() returns before it works out an offset for
        // one. The hand-over comes first so that the Cpu holds this instruction's position when
        // the loop returns.
        if (m.is_reg) {
            hand_over();
            return fail("LEA with a register operand");
        }
        // The offset alone is stored and no memory is read, so a segment prefix has no effect
        // here.
        r[m.reg] = m.offset;
        KV_NEXT;
    }
    KV_OP(8E) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        set_sreg(uint8_t(m.reg & 3), read_rm16(m));
        KV_NEXT;
    }
    KV_OP(8F) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        if (m.reg != 0) {
            hand_over();
            return fail("undefined opcode");
        }
        write_rm16(m, pop());
        KV_NEXT;
    }

    KV_OP(90) KV_OP(9B) {  // NOP; WAIT: there is no coprocessor to wait for
        KV_NEXT;
    }
    KV_OP(91) KV_OP(92) KV_OP(93) KV_OP(94) KV_OP(95) KV_OP(96) KV_OP(97) {
        // Opcode 90h would exchange AX with itself, which is why it is handled above as NOP.
        uint16_t v = r[op & 7];
        r[op & 7] = r[AX];
        r[AX] = v;
        KV_NEXT;
    }
    KV_OP(98) {
        // The inner casts take AL and give it a sign, and the outer ones widen it: AL = 80h makes
        // AX = FF80h.
        r[AX] = uint16_t(int16_t(int8_t(uint8_t(r[AX]))));
        KV_NEXT;
    }
    KV_OP(99) {
        r[DX] = (r[AX] & 0x8000) ? 0xFFFF : 0;
        KV_NEXT;
    }
    KV_OP(9A) {
        // Both words are fetched before CS changes, since fetches go through cs_base. The pushed
        // ip is then the offset after the instruction, and CS goes first so that a far return pops
        // IP and then CS.
        uint16_t offset = fetch16(ip, cs_base);
        uint16_t segment = fetch16(ip, cs_base);
        push(state.sregs[CS]);
        push(ip);
        set_sreg(CS, segment);
        ip = offset;
        KV_NEXT;
    }
    KV_OP(9C) {
        push(flags_image());
        KV_NEXT;
    }
    KV_OP(9D) {
        load_flags_word(pop());
        KV_NEXT;
    }
    KV_OP(9E) {
        constexpr uint16_t kLow = flags::SF | flags::ZF | flags::AF | flags::PF | flags::CF;
        // Five flags come from AH, and the rest, OF among them, keep their values. Bits of AH
        // outside the mask are dropped.
        load_flags_word(uint16_t((lazy.word() & ~kLow) | (uint8_t(r[AX] >> 8) & kLow)));
        KV_NEXT;
    }
    KV_OP(9F) {
        set_ah(uint8_t(flags_image()));
        KV_NEXT;
    }

    KV_OP(A0) {
        set_al(mem_[(data_base(DS, seg) + fetch16(ip, cs_base)) & kAddressMask]);
        KV_NEXT;
    }
    KV_OP(A1) {
        r[AX] = read_mem16(data_base(DS, seg), fetch16(ip, cs_base));
        KV_NEXT;
    }
    KV_OP(A2) {
        mem_[(data_base(DS, seg) + fetch16(ip, cs_base)) & kAddressMask] = uint8_t(r[AX]);
        KV_NEXT;
    }
    KV_OP(A3) {
        write_mem16(data_base(DS, seg), fetch16(ip, cs_base), r[AX]);
        KV_NEXT;
    }
    KV_OP(A4) KV_OP(A5) KV_OP(A6) KV_OP(A7)
    KV_OP(AA) KV_OP(AB) KV_OP(AC) KV_OP(AD) KV_OP(AE) KV_OP(AF) {
        // string_op() gets the prefixes through rep_ and seg_override_, which the hand-over has
        // just set. An outcome other than Next ends the loop at once, with the Cpu already up to
        // date.
        KV_OUT_OF_LINE(string_op(op));
    }
    KV_OP(A8) {
        lazy.logic<8>(unsigned(uint8_t(r[AX]) & fetch8(ip, cs_base)));
        KV_NEXT;
    }
    KV_OP(A9) {
        lazy.logic<16>(unsigned(r[AX] & fetch16(ip, cs_base)));
        KV_NEXT;
    }

    KV_OP(B0) KV_OP(B1) KV_OP(B2) KV_OP(B3) KV_OP(B4) KV_OP(B5) KV_OP(B6) KV_OP(B7) {
        // Numbers 4 to 7 are the high bytes. For B4h, reg8(4) picks byte 1 of the register array,
        // which is AH.
        reg8(op & 7) = fetch8(ip, cs_base);
        KV_NEXT;
    }
    KV_OP(B8) KV_OP(B9) KV_OP(BA) KV_OP(BB) KV_OP(BC) KV_OP(BD) KV_OP(BE) KV_OP(BF) {
        r[op & 7] = fetch16(ip, cs_base);
        KV_NEXT;
    }

    KV_OP(C0) KV_OP(C2) {  // C0h is an alias of C2h
        // The release count must be fetched while ip still points into this instruction. It is
        // added after the return address is popped: with SP at 0100h and a count of 4, SP ends at
        // 0106h.
        uint16_t release = fetch16(ip, cs_base);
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
        // The address was fixed at decode time, so LDS SI,[SI] still finds the segment word after
        // SI has been overwritten. That word lies two bytes on, wrapping inside the segment.
        r[m.reg] = read_mem16(m.base, m.offset);
        set_sreg(op == 0xC4 ? ES : DS, read_mem16(m.base, uint16_t(m.offset + 2)));
        KV_NEXT;
    }
    KV_OP(C6) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        if (m.reg != 0) {
            hand_over();
            return fail("undefined opcode");
        }
        write_rm8(m, fetch8(ip, cs_base));
        KV_NEXT;
    }
    KV_OP(C7) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        if (m.reg != 0) {
            hand_over();
            return fail("undefined opcode");
        }
        write_rm16(m, fetch16(ip, cs_base));
        KV_NEXT;
    }
    KV_OP(C8) KV_OP(CA) {  // C8h is an alias of CAh
        uint16_t release = fetch16(ip, cs_base);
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
        // The number is fetched before the hand-over, so the return address that interrupt()
        // pushes lies after it.
        uint8_t number = fetch8(ip, cs_base);
        KV_OUT_OF_LINE((interrupt(number), Outcome::Next));
    }
    KV_OP(CE) {
        // Condition 0 is OF. With it clear, INTO does nothing and goes on to the next instruction.
        if (lazy.condition(0x0)) KV_OUT_OF_LINE((interrupt(4), Outcome::Next));
        KV_NEXT;
    }
    KV_OP(CF) {
        // Undoes interrupt() in reverse: it pushed the flags, CS and IP, so IP comes off first and
        // the flags last.
        ip = pop();
        set_sreg(CS, pop());
        load_flags_word(pop());
        KV_NEXT;
    }

    KV_OP(D0) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        uint8_t v = read_rm8(m);
        unsigned res;
        // On true the flags are already recorded and res is valid. The other operations go to
        // shift8() with a count of 1, by way of the settled flags word.
        if (shift_once.template operator()<8>(m.reg, v, res))
            write_rm8(m, uint8_t(res));
        else
            write_rm8(m, with_flags([&]() KV_INLINE { return shift8(m.reg, v, 1); }));
        KV_NEXT;
    }
    KV_OP(D1) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        uint16_t v = read_rm16(m);
        unsigned res;
        if (shift_once.template operator()<16>(m.reg, v, res))
            write_rm16(m, uint16_t(res));
        else
            write_rm16(m, with_flags([&]() KV_INLINE { return shift16(m.reg, v, 1); }));
        KV_NEXT;
    }
    KV_OP(D2) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        // CL is passed whole, 0 to 255, as the 8086 does not cut the count to five bits.
        write_rm8(m, with_flags([&] { return shift8(m.reg, read_rm8(m), uint8_t(r[CX])); }));
        KV_NEXT;
    }
    KV_OP(D3) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        write_rm16(m, with_flags([&] { return shift16(m.reg, read_rm16(m), uint8_t(r[CX])); }));
        KV_NEXT;
    }
    KV_OP(D4) {
        // The divisor comes from the instruction. If it is 0, aam() ends in its divide failure, so
        // its outcome is passed on instead of a fixed Next.
        uint8_t base = fetch8(ip, cs_base);
        KV_OUT_OF_LINE(aam(base));
    }
    KV_OP(D5) {
        uint8_t base = fetch8(ip, cs_base);
        KV_OUT_OF_LINE((aad(base), Outcome::Next));
    }
    KV_OP(D6) {  // SALC: AL from the carry, undocumented but present on every 8086
        set_al(lazy.cf() ? 0xFF : 0x00);
        KV_NEXT;
    }
    KV_OP(D7) {
        // The table offset is cut to 16 bits before the base is added, so it wraps inside the
        // segment: BX = FFFFh with AL = 2 reads offset 0001h.
        set_al(mem_[(data_base(DS, seg) + uint16_t(r[BX] + uint8_t(r[AX]))) & kAddressMask]);
        KV_NEXT;
    }
    KV_OP(D8) KV_OP(D9) KV_OP(DA) KV_OP(DB) KV_OP(DC) KV_OP(DD) KV_OP(DE) KV_OP(DF) {
        // ESC without a coprocessor: the operand is decoded and nothing else happens.
        decode_modrm(ip, cs_base, seg);
        KV_NEXT;
    }

    KV_OP(E0) {  // LOOPNZ
        int8_t disp = int8_t(fetch8(ip, cs_base));
        // The decrement leaves the flags alone, so ZF is still that of an earlier instruction. CX
        // is reduced before the test: starting at 0 it wraps to FFFFh and the loop runs 65536
        // times. The same goes for the two loops below.
        r[CX] = uint16_t(r[CX] - 1);
        if (r[CX] != 0 && !lazy.zf()) ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E1) {  // LOOPZ
        int8_t disp = int8_t(fetch8(ip, cs_base));
        r[CX] = uint16_t(r[CX] - 1);
        if (r[CX] != 0 && lazy.zf()) ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E2) {  // LOOP
        int8_t disp = int8_t(fetch8(ip, cs_base));
        r[CX] = uint16_t(r[CX] - 1);
        if (r[CX] != 0) ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E3) {
        int8_t disp = int8_t(fetch8(ip, cs_base));
        if (r[CX] == 0) ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E4) KV_OP(E5) KV_OP(EC) KV_OP(ED) {
        // For E4h and E5h the port number is still unread: port_in() fetches it from state.ip, and
        // take_back() picks up the moved ip. If the port handler asks for a stop, the loop returns
        // here.
        KV_OUT_OF_LINE(port_in(op));
    }
    KV_OP(E6) KV_OP(E7) KV_OP(EE) KV_OP(EF) {
        KV_OUT_OF_LINE(port_out(op));
    }
    KV_OP(E8) {
        // The unsigned word also serves for backward calls, since the sum is cut to 16 bits: FFFDh
        // moves back three bytes. The return address is pushed before ip changes.
        uint16_t disp = fetch16(ip, cs_base);
        push(ip);
        ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(E9) {
        uint16_t disp = fetch16(ip, cs_base);
        ip = uint16_t(ip + disp);
        KV_NEXT;
    }
    KV_OP(EA) {
        // The segment is fetched with the old cs_base, as the argument is evaluated before
        // set_sreg() runs. The new ip is set last, because that fetch still needs the old one.
        uint16_t offset = fetch16(ip, cs_base);
        set_sreg(CS, fetch16(ip, cs_base));
        ip = offset;
        KV_NEXT;
    }
    KV_OP(EB) {
        int8_t disp = int8_t(fetch8(ip, cs_base));
        ip = uint16_t(ip + disp);
        KV_NEXT;
    }

    KV_OP(F4) {
        // The stored ip is past the HLT, so a later run goes on with the instruction after it.
        hand_over();
        return Outcome::Halt;
    }
    KV_OP(F5) {
        // The carry may still be pending in the record, so the whole word is settled, changed and
        // loaded back.
        lazy.load(uint16_t(lazy.word() ^ flags::CF));
        KV_NEXT;
    }
    KV_OP(F6) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        KV_OUT_OF_LINE(group3_8(m));
    }
    KV_OP(F7) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        KV_OUT_OF_LINE(group3_16(m));
    }
    KV_OP(F8) {
        lazy.load(uint16_t(lazy.word() & ~flags::CF));
        KV_NEXT;
    }
    KV_OP(F9) {
        lazy.load(uint16_t(lazy.word() | flags::CF));
        KV_NEXT;
    }
    // IF and DF are outside kArith, the flags that arithmetic replaces, so they have a call of
    // their own and skip the round trip through the whole word.
    KV_OP(FA) lazy.set_control(flags::IF, false); KV_NEXT;
    KV_OP(FB) lazy.set_control(flags::IF, true); KV_NEXT;
    KV_OP(FC) lazy.set_control(flags::DF, false); KV_NEXT;
    KV_OP(FD) lazy.set_control(flags::DF, true); KV_NEXT;

    KV_OP(FE) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        if (m.reg == 0) {
            write_rm8(m, inc8(read_rm8(m)));
            KV_NEXT;
        }
        if (m.reg == 1) {
            write_rm8(m, dec8(read_rm8(m)));
            KV_NEXT;
        }
        // For FE F8h the ModR/M byte is the last one fetched, so callback_or_fault() finds it just
        // before state.ip and fetches the callback number from there.
        KV_OUT_OF_LINE(callback_or_fault());
    }
    KV_OP(FF) {
        Modrm m = decode_modrm(ip, cs_base, seg);
        switch (m.reg) {
        case 0: write_rm16(m, inc16(read_rm16(m))); break;
        case 1: write_rm16(m, dec16(read_rm16(m))); break;
        case 2: {
            // The target is read before the push, because the push changes SP and the stack word
            // it writes, either of which may be the operand.
            uint16_t target = read_rm16(m);
            push(ip);
            ip = target;
            break;
        }
        case 3: {
            if (m.is_reg) {
                hand_over();
                return fail("far call through a register");
            }
            // Both halves of the pointer are read before the pushes, which could overwrite them if
            // the pointer lies just below the stack top.
            uint16_t offset = read_mem16(m.base, m.offset);
            uint16_t segment = read_mem16(m.base, uint16_t(m.offset + 2));
            push(state.sregs[CS]);
            push(ip);
            set_sreg(CS, segment);
            ip = offset;
            break;
        }
        case 4:
            ip = read_rm16(m);
            break;
        case 5: {
            if (m.is_reg) {
                hand_over();
                return fail("far jump through a register");
            }
            uint16_t offset = read_mem16(m.base, m.offset);
            set_sreg(CS, read_mem16(m.base, uint16_t(m.offset + 2)));
            ip = offset;
            break;
        }
        // The register form FF F4h is PUSH SP as well, and must store the lowered value just as
        // 54h does.
        default:  // 6, and 7 as its alias
            if (m.is_reg && m.rm == SP)
                push(uint16_t(r[SP] - 2));
            else
                push(read_rm16(m));
            break;
        }
        KV_NEXT;
    }
    }

prefix:
    // ip is already past the current prefix, so 15 prefixes pass and the 16th fails. The cast
    // keeps the distance right across the segment's end: from FFFEh to 0002h is 4.
    if (uint16_t(ip - start) > kMaxPrefixes) {  // every byte so far was a prefix
        hand_over();
        return fail("too many prefixes");
    }
    // Goes around KV_NEXT on purpose: that would count another instruction and clear the prefixes
    // just gathered.
    op = fetch8(ip, cs_base);
    goto decode;

budget_used:
    // The budget is tested before a fetch, so ip stands at the first byte of an instruction not
    // yet begun and the next run can simply go on from it.
    hand_over();
    return Outcome::Next;
}

#undef KV_JCC
#undef KV_ALU_FORMS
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
