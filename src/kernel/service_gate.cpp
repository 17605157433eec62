#include "kernel/service_gate.h"

#include <cstdio>
#include <string>

#include "dos/program_exit.h"
#include "kernel/error_trap.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "kernel/operand_stream.h"
#include "kernel/runtime.h"

namespace korvante::kernel {

namespace {

namespace f = machine::flags;
constexpr uint16_t kResultFlags = f::SF | f::ZF | f::AF | f::PF | f::CF;

// Each fold XORs the upper bits into the lower ones until bit 0 holds the XOR of all eight; 03h
// ends as 02h, so bit 0 is clear and parity is even.
bool even_parity(uint8_t v) {
    v ^= uint8_t(v >> 4);
    v ^= uint8_t(v >> 2);
    v ^= uint8_t(v >> 1);
    return (v & 1) == 0;
}

uint16_t status_flags(uint8_t status) {
    uint16_t bits = 0;
    if (status == 0) bits |= f::ZF;
    if (status & 0x80) bits |= f::SF | f::CF;
    if (even_parity(status)) bits |= f::PF;
    return bits;
}

std::string describe(const ServiceResult& r, uint16_t cursor) {
    char text[64];
    switch (r.form) {
    case ReturnForm::Flags:
        std::snprintf(text, sizeof text, "flags");
        break;
    case ReturnForm::Status:
        std::snprintf(text, sizeof text, "status %02X", r.status);
        break;
    case ReturnForm::Comparison:
        std::snprintf(text, sizeof text, "compare %02X sign %02X", r.status, r.sign);
        break;
    }
    std::string s = text;
    if (r.continue_at && *r.continue_at != cursor) {
        std::snprintf(text, sizeof text, ", continue at %04X", *r.continue_at);
        s += text;
    }
    return s;
}

}  // namespace

void ServiceGate::on_service_interrupt() {
    auto& cpu = rt_.machine.cpu;
    auto& s = cpu.state;

    const uint16_t return_offset = cpu.pop16();
    cpu.pop16();  // the caller's CS: the code segment is shared, so it is known
    s.flags = f::from_image(cpu.pop16());

    GateState& gate = rt_.gate;
    gate.saved_cx = s.cx();
    gate.saved_dx = s.dx();
    gate.call_offset = return_offset;

    OperandStream operands(rt_.memory, return_offset);
    const uint8_t opcode = operands.byte();
    gate.current_opcode = opcode;
    s.set_cl(opcode);

    ServiceTrace::OperandBytes traced{};
    if (trace_.enabled()) traced = ServiceTrace::operands_at(rt_.memory, return_offset);
    try {
        const ServiceResult result = services_[opcode](operands, rt_);
        if (trace_.enabled())
            trace_.record(traced, return_offset, opcode, operands.cursor(),
                          describe(result, operands.cursor()));
        return_to_module(result, operands.cursor());
    } catch (const RuntimeError& error) {
        if (trace_.enabled()) {
            char text[32];
            std::snprintf(text, sizeof text, "error %02X", error.code);
            trace_.record(traced, return_offset, opcode, operands.cursor(), text);
        }
        enter_error(rt_, error.code);
    }
}

void ServiceGate::return_to_module(const ServiceResult& result, uint16_t cursor) {
    auto& s = rt_.machine.cpu.state;
    uint16_t bits = 0;
    switch (result.form) {
    case ReturnForm::Flags:
        bits = uint16_t(result.flags & kResultFlags);
        break;
    case ReturnForm::Status:
        s.set_al(result.status);
        bits = status_flags(result.status);
        break;
    case ReturnForm::Comparison:
        // A zero difference gives ZF and PF and leaves AL as the service left it.
        if (result.status == 0) {
            bits = status_flags(0);
        } else {
            // Rotating right by one moves bit 0 of the sign byte to bit 7: 01h becomes 80h, which
            // sets SF and CF and clears PF.
            const uint8_t status = uint8_t((result.sign >> 1) | (result.sign << 7));
            s.set_al(status);
            bits = status_flags(status);
        }
        break;
    }
    // OF is cleared for every form; IF, TF and DF are kept.
    s.flags = uint16_t((s.flags & ~(kResultFlags | f::OF)) | bits);

    s.cx() = rt_.gate.saved_cx;
    s.dx() = rt_.gate.saved_dx;

    // The refresh leaves the CPU flags alone, so the module sees the service's flags.
    if (rt_.data8(cell::kScreenDirty) == 0xFF) {
        if (refresh_ != nullptr) refresh_(rt_);
        rt_.set_data8(cell::kScreenDirty, 0x00);
    }

    s.cs() = seg::kCode;
    s.ip = result.continue_at.value_or(cursor);
}

}  // namespace korvante::kernel
