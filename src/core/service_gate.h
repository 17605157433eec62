#pragma once
// The service gate: the one way module code reaches the run-time. INT 64h lands here
// through a ROM stub; the gate takes the interrupt frame off the stack, keeps CX and DX,
// dispatches on the opcode byte, turns the service's result into flags and continues the
// module after the operands (or where the service said).

#include <cstdint>
#include <filesystem>

#include "core/service.h"
#include "core/service_trace.h"

namespace korvante::core {

struct Runtime;

class ServiceGate {
public:
    explicit ServiceGate(Runtime& rt) : rt_(rt) {}

    [[nodiscard]] bool open_trace(const std::filesystem::path& file) { return trace_.open(file); }

    // The native side of INT 64h, with the interrupt's three words on the stack.
    void on_service_interrupt();

    // Sets flags, CX, DX and CS:IP for a normal return with the given result.
    void return_to_module(const ServiceResult& result, uint16_t cursor);

private:
    Runtime& rt_;
    ServiceTrace trace_;
};

}  // namespace korvante::core
