#pragma once
// The 8086 interpreter: public face.
//
// Registers are public state, so that native callbacks, the DOS layer and tests can read
// and set them directly. The interpreter itself lives in cpu*.cpp.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "machine/memory.h"
#include "machine/ports.h"

namespace korvante::machine {

// Word registers in the order of the ModR/M reg field.
enum Reg16 : uint8_t { AX, CX, DX, BX, SP, BP, SI, DI };
// Segment registers in the order of the ModR/M reg field of 8Ch/8Eh.
enum SegReg : uint8_t { ES, CS, SS, DS };

namespace flags {
inline constexpr uint16_t CF = 0x0001;
inline constexpr uint16_t PF = 0x0004;
inline constexpr uint16_t AF = 0x0010;
inline constexpr uint16_t ZF = 0x0040;
inline constexpr uint16_t SF = 0x0080;
inline constexpr uint16_t TF = 0x0100;
inline constexpr uint16_t IF = 0x0200;
inline constexpr uint16_t DF = 0x0400;
inline constexpr uint16_t OF = 0x0800;
// Bits the 8086 always reads as set (12-15, and bit 1).
inline constexpr uint16_t kFixedOn = 0xF002;
// Bits 3 and 5 always read as clear.
inline constexpr uint16_t kFixedOff = 0x0028;

// The flags word as PUSHF, an interrupt and LAHF store it: the fixed bits as the 8086
// reads them.
constexpr uint16_t image(uint16_t word) { return uint16_t((word | kFixedOn) & ~kFixedOff); }
// The flags word taken back from a stored image (POPF, IRET, SAHF, a return from native
// code). The word keeps the image's layout, so only the fixed bits change.
constexpr uint16_t from_image(uint16_t stored) {
    return uint16_t((stored | kFixedOn) & ~kFixedOff);
}
}  // namespace flags

template <unsigned kBits>
struct Width;  // cpu_width.h: byte and word operands

struct CpuState {
    std::array<uint16_t, 8> regs{};   // indexed by Reg16
    std::array<uint16_t, 4> sregs{};  // indexed by SegReg
    uint16_t ip = 0;
    uint16_t flags = flags::kFixedOn;

    uint16_t& ax() { return regs[AX]; }
    uint16_t& bx() { return regs[BX]; }
    uint16_t& cx() { return regs[CX]; }
    uint16_t& dx() { return regs[DX]; }
    uint16_t& si() { return regs[SI]; }
    uint16_t& di() { return regs[DI]; }
    uint16_t& bp() { return regs[BP]; }
    uint16_t& sp() { return regs[SP]; }
    uint16_t& cs() { return sregs[CS]; }
    uint16_t& ds() { return sregs[DS]; }
    uint16_t& es() { return sregs[ES]; }
    uint16_t& ss() { return sregs[SS]; }

    uint8_t al() const { return uint8_t(regs[AX]); }
    uint8_t ah() const { return uint8_t(regs[AX] >> 8); }
    uint8_t bl() const { return uint8_t(regs[BX]); }
    uint8_t bh() const { return uint8_t(regs[BX] >> 8); }
    uint8_t cl() const { return uint8_t(regs[CX]); }
    uint8_t ch() const { return uint8_t(regs[CX] >> 8); }
    uint8_t dl() const { return uint8_t(regs[DX]); }
    uint8_t dh() const { return uint8_t(regs[DX] >> 8); }
    void set_al(uint8_t v) { regs[AX] = uint16_t((regs[AX] & 0xFF00) | v); }
    void set_ah(uint8_t v) { regs[AX] = uint16_t((regs[AX] & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { regs[BX] = uint16_t((regs[BX] & 0xFF00) | v); }
    void set_bh(uint8_t v) { regs[BX] = uint16_t((regs[BX] & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { regs[CX] = uint16_t((regs[CX] & 0xFF00) | v); }
    void set_ch(uint8_t v) { regs[CX] = uint16_t((regs[CX] & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { regs[DX] = uint16_t((regs[DX] & 0xFF00) | v); }
    void set_dh(uint8_t v) { regs[DX] = uint16_t((regs[DX] & 0x00FF) | (v << 8)); }

    bool flag(uint16_t mask) const { return (flags & mask) != 0; }
    void set_flag(uint16_t mask, bool on) {
        flags = uint16_t(on ? (flags | mask) : (flags & ~mask));
    }
};

// Why run() came back.
enum class StopReason {
    Budget,     // the instruction budget given to run() was used up
    Halted,     // HLT: there are no hardware interrupts to wake the machine
    Requested,  // a callback asked the machine to stop (request_stop)
    Fault,      // an instruction the machine refuses to execute; see fault()
};

struct CpuFault {
    uint16_t cs = 0;
    uint16_t ip = 0;                 // of the first byte of the instruction (prefixes included)
    std::array<uint8_t, 6> bytes{};  // the bytes found there
    std::string reason;

    std::string describe() const;    // "undefined opcode FE F8 12 34 00 00 at F000:0010"
};

class Cpu {
public:
    // A native handler runs with the CPU state as the callback instruction left it: IP
    // already points past the four-byte callback instruction. The handler may change any
    // register, CS:IP included, and may throw; the exception leaves run() with the state
    // as the handler left it.
    using Callback = std::function<void(Cpu&)>;

    // The callback instruction: FE F8 followed by the callback number, low byte first.
    // (FE with reg field 7 is not an 8086 instruction.) It is honoured only when the
    // instruction lies in ROM, at linear address kRomStart or above, where only the
    // run-time writes; anywhere else it is an undefined opcode and faults.
    static constexpr uint8_t kCallbackOpcode = 0xFE;
    static constexpr uint8_t kCallbackModrm = 0xF8;
    static constexpr uint32_t kRomStart = 0xF0000;

    Cpu(Memory& memory, Ports& ports);

    CpuState state;

    Memory& memory() { return memory_; }
    Ports& ports() { return ports_; }

    uint16_t add_callback(Callback handler);  // returns the callback number

    // Executes at most max_instructions instructions (a REP string instruction counts as
    // one per iteration, so a single call always returns in bounded time).
    StopReason run(uint64_t max_instructions);
    // Executes exactly one instruction (prefixes and a whole REP loop included).
    StopReason step();
    // Asked from a callback: run() returns Requested after the current instruction.
    void request_stop() { stop_requested_ = true; }

    uint64_t instructions() const { return instructions_; }
    // Native callbacks run so far: each is a call into the host's own code (a DOS or BIOS
    // function, a run-time service), work that the instruction count does not see.
    uint64_t callbacks_run() const { return callbacks_run_; }
    const CpuFault& fault() const { return fault_; }

    // Helpers for native code that acts like 8086 code.
    void push16(uint16_t value);
    uint16_t pop16();
    // What INT n does: push flags, CS, IP; clear IF and TF; load CS:IP from the vector.
    void interrupt(uint8_t number);

private:
    Memory& memory_;
    Ports& ports_;
    std::deque<Callback> callbacks_;  // a deque: a handler may add callbacks while it runs
    uint64_t instructions_ = 0;
    uint64_t callbacks_run_ = 0;
    bool stop_requested_ = false;
    CpuFault fault_;

    // The interpreter's working state for the instruction being executed.
    enum class Rep : uint8_t { None, Repe, Repne };
    struct Modrm {
        uint8_t reg = 0;      // the reg field
        uint8_t rm = 0;       // the r/m field (a register number when is_reg)
        bool is_reg = false;  // mod == 3
        uint32_t base = 0;    // segment * 16 of a memory operand
        uint16_t offset = 0;  // effective address inside that segment
    };
    enum class Outcome : uint8_t { Next, Halt, Fault, Paused, Stop };

    uint8_t* mem_ = nullptr;       // memory_.data(), for direct access on the hot paths
    uint16_t start_ip_ = 0;        // IP of the instruction's first byte (prefixes included)
    uint8_t seg_override_ = 0xFF;  // SegReg of a segment prefix, or FFh
    Rep rep_ = Rep::None;
    uint64_t rep_limit_ = 0;       // instruction count at which a REP loop pauses

    // Runs until the instruction count reaches limit (returning Next) or something stops
    // the machine; the state is complete on return either way.
    Outcome execute(uint64_t limit);
    StopReason stop_reason(Outcome outcome);
    Outcome fail(const char* reason);

    // cpu_access.h: fetch, ModR/M decode, operand and stack access, each over the operand
    // width (8 or 16). The dispatch loop keeps IP, CS * 16 and the segment prefix in its
    // own variables and passes them in; out-of-line code uses the forms that read the state.
    template <unsigned kBits>
    typename Width<kBits>::T fetch(uint16_t& ip, uint32_t cs_base) const;
    template <unsigned kBits>
    typename Width<kBits>::T fetch();
    Modrm decode_modrm(uint16_t& ip, uint32_t cs_base, uint8_t seg_override) const;
    uint32_t data_base(uint8_t default_seg, uint8_t seg_override) const;
    uint32_t data_base(uint8_t default_seg) const { return data_base(default_seg, seg_override_); }
    template <unsigned kBits>
    typename Width<kBits>::T& reg(uint8_t index);
    template <unsigned kBits>
    typename Width<kBits>::T read_rm(const Modrm& m);
    template <unsigned kBits>
    void write_rm(const Modrm& m, typename Width<kBits>::T value);
    template <unsigned kBits>
    typename Width<kBits>::T read_mem(uint32_t base, uint16_t offset) const;
    template <unsigned kBits>
    void write_mem(uint32_t base, uint16_t offset, typename Width<kBits>::T value);
    void push(uint16_t value);
    uint16_t pop();

    // cpu_shift.cpp, cpu_muldiv.cpp, cpu_bcd.cpp, cpu_strings.cpp, cpu_control.cpp
    template <unsigned kBits>
    typename Width<kBits>::T shift(uint8_t op, typename Width<kBits>::T value, unsigned count);
    template <unsigned kBits>
    Outcome group3(const Modrm& m);
    Outcome divide_error();
    template <unsigned kBits>
    Outcome divide_overflow(unsigned high, unsigned divisor);
    void daa();
    void das();
    void aaa();
    void aas();
    Outcome aam(uint8_t base);
    void aad(uint8_t base);
    Outcome string_op(uint8_t opcode);  // picks the width, then string_family runs it
    template <unsigned kBits>
    Outcome string_family(uint8_t opcode);
    template <unsigned kBits>
    bool repeat_in_place(uint8_t opcode, uint32_t src, uint32_t dst, Outcome& outcome);
    Outcome callback_or_fault();
    Outcome port_in(uint8_t opcode);
    Outcome port_out(uint8_t opcode);
};

}  // namespace korvante::machine
