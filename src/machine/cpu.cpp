// Construction, the callback table, the fault report and the helpers native code uses to
// act like 8086 code.
#include "machine/cpu.h"

#include <cstdio>

#include "machine/cpu_access.h"

namespace korvante::machine {

Cpu::Cpu(Memory& memory, Ports& ports)
    : memory_(memory), ports_(ports), mem_(memory.data()) {}

uint16_t Cpu::add_callback(Callback handler) {
    callbacks_.push_back(std::move(handler));
    return uint16_t(callbacks_.size() - 1);
}

void Cpu::push16(uint16_t value) { push(value); }

uint16_t Cpu::pop16() { return pop(); }

Cpu::Outcome Cpu::fail(const char* reason) {
    // The instruction did not happen: CS:IP points at it again, and it is not counted.
    --instructions_;
    state.ip = start_ip_;
    fault_ = CpuFault{};
    fault_.cs = state.sregs[CS];
    fault_.ip = start_ip_;
    for (std::size_t i = 0; i < fault_.bytes.size(); ++i)
        fault_.bytes[i] = memory_.read8(state.sregs[CS], uint16_t(start_ip_ + i));
    fault_.reason = reason;
    return Outcome::Fault;
}

std::string CpuFault::describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "%s %02X %02X %02X %02X %02X %02X at %04X:%04X",
                  reason.c_str(), bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5],
                  cs, ip);
    return text;
}

}  // namespace korvante::machine
