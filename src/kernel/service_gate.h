#pragma once
// The service gate: the one way module code reaches the run-time. INT 64h lands here
// through a ROM stub; the gate takes the interrupt frame off the stack, keeps CX and DX,
// dispatches on the opcode byte, turns the service's result into flags and continues the
// module after the operands (or where the service said).

#include <cstdint>
#include <filesystem>

#include "kernel/service.h"
#include "kernel/service_trace.h"

namespace korvante::kernel {

struct Runtime;

// What the return path runs when a service marked the screen changed (screen_dirty FFh).
// The gate knows no screen: the composition installs the screen's full refresh.
using RefreshHook = void (*)(Runtime& rt);

class ServiceGate {
public:
    ServiceGate(Runtime& rt, const ServiceMap& services, RefreshHook refresh)
        : rt_(rt), services_(services), refresh_(refresh) {}

    [[nodiscard]] bool open_trace(const std::filesystem::path& file) { return trace_.open(file); }

    // The native side of INT 64h, with the interrupt's three words on the stack.
    void on_service_interrupt();

    // Sets flags, CX, DX and CS:IP for a normal return with the given result.
    void return_to_module(const ServiceResult& result, uint16_t cursor);

private:
    Runtime& rt_;
    const ServiceMap& services_;
    RefreshHook refresh_;
    ServiceTrace trace_;
};

}  // namespace korvante::kernel
