// Interrupts, native callbacks and port I/O: the instructions that leave the
// straight line or the machine.
#include "machine/cpu.h"
#include "machine/cpu_access.h"

namespace korvante::machine {

namespace {
// Native code may run 8086 code itself (a nested run()), which sets its own REP budget;
// the outer run's must be back when control returns to it.
class KeepLimit {
public:
    explicit KeepLimit(uint64_t& limit) : limit_(limit), saved_(limit) {}
    ~KeepLimit() { limit_ = saved_; }
    KeepLimit(const KeepLimit&) = delete;
    KeepLimit& operator=(const KeepLimit&) = delete;

private:
    uint64_t& limit_;
    uint64_t saved_;
};
}  // namespace

void Cpu::interrupt(uint8_t number) {
    push(flags::image(state.flags));
    push(state.sregs[CS]);
    push(state.ip);
    state.flags = uint16_t(state.flags & ~(flags::IF | flags::TF));
    uint16_t vector = uint16_t(number * 4);
    state.ip = read_mem<16>(0, vector);
    state.sregs[CS] = read_mem<16>(0, uint16_t(vector + 2));
}

Cpu::Outcome Cpu::divide_error() {
    // The 8086 pushes the address of the instruction after the divide.
    interrupt(0);
    return Outcome::Next;
}

Cpu::Outcome Cpu::callback_or_fault() {
    // Called for FE with reg field 2-7, the ModR/M byte already taken. Only FE F8 in ROM
    // is ours; everything else of the group is not an 8086 instruction.
    uint16_t modrm_ip = uint16_t(state.ip - 1);
    uint8_t modrm = mem_[((uint32_t(state.sregs[CS]) << 4) + modrm_ip) & kAddressMask];
    uint32_t linear = ((uint32_t(state.sregs[CS]) << 4) + uint16_t(modrm_ip - 1)) & kAddressMask;
    if (modrm != kCallbackModrm || linear < kRomStart) return fail("undefined opcode");
    uint16_t number = fetch<16>();
    if (number >= callbacks_.size()) return fail("unknown callback");
    KeepLimit keep(rep_limit_);
    ++callbacks_run_;
    callbacks_[number](*this);
    return stop_requested_ ? Outcome::Stop : Outcome::Next;
}

Cpu::Outcome Cpu::port_in(uint8_t opcode) {
    uint16_t port = (opcode & 0x08) ? state.regs[DX] : fetch<8>();
    KeepLimit keep(rep_limit_);
    if (opcode & 1)
        state.regs[AX] = ports_.in16(port);
    else
        state.set_al(ports_.in8(port));
    return stop_requested_ ? Outcome::Stop : Outcome::Next;
}

Cpu::Outcome Cpu::port_out(uint8_t opcode) {
    uint16_t port = (opcode & 0x08) ? state.regs[DX] : fetch<8>();
    KeepLimit keep(rep_limit_);
    if (opcode & 1)
        ports_.out16(port, state.regs[AX]);
    else
        ports_.out8(port, state.al());
    return stop_requested_ ? Outcome::Stop : Outcome::Next;
}

}  // namespace korvante::machine
