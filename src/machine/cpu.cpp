// Construction, callbacks and the helpers native code uses to act like 8086 code.
#include "machine/cpu.h"

#include <cstdio>

namespace korvante::machine {

Cpu::Cpu(Memory& memory, Ports& ports) : memory_(memory), ports_(ports) {}

uint16_t Cpu::add_callback(Callback handler) {
    callbacks_.push_back(std::move(handler));
    return uint16_t(callbacks_.size() - 1);
}

void Cpu::push16(uint16_t value) {
    state.sp() = uint16_t(state.sp() - 2);
    memory_.write16(state.ss(), state.sp(), value);
}

uint16_t Cpu::pop16() {
    uint16_t value = memory_.read16(state.ss(), state.sp());
    state.sp() = uint16_t(state.sp() + 2);
    return value;
}

void Cpu::interrupt(uint8_t number) {
    push16(uint16_t((state.flags | flags::kFixedOn) & ~flags::kFixedOff));
    push16(state.cs());
    push16(state.ip);
    state.set_flag(flags::IF | flags::TF, false);
    state.ip = memory_.read16(0, uint16_t(number * 4));
    state.cs() = memory_.read16(0, uint16_t(number * 4 + 2));
}

StopReason Cpu::step() { return run(1); }

StopReason Cpu::run(uint64_t) {
    fault_ = CpuFault{};
    fault_.cs = state.cs();
    fault_.ip = state.ip;
    for (std::size_t i = 0; i < fault_.bytes.size(); ++i)
        fault_.bytes[i] = memory_.read8(state.cs(), uint16_t(state.ip + i));
    fault_.reason = "interpreter not built yet";
    return StopReason::Fault;
}

std::string CpuFault::describe() const {
    char text[96];
    std::snprintf(text, sizeof text, "%s %02X %02X %02X %02X %02X %02X at %04X:%04X",
                  reason.c_str(), bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5],
                  cs, ip);
    return text;
}

}  // namespace korvante::machine
