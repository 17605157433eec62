#include "kernel/error_trap.h"

#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "kernel/operand_stream.h"
#include "kernel/program_end.h"
#include "kernel/runtime.h"

namespace korvante::kernel {

namespace {
constexpr uint8_t kClearTrap = 0x00, kArmTrap = 0x01;
constexpr uint8_t kEndOfOperands = 0x3A, kPatchFollows = 0x40;
}  // namespace

ServiceResult set_error_trap(OperandStream& operands, Runtime& rt) {
    const uint8_t form = operands.byte();
    if (form == kClearTrap) {
        rt.trap = ErrorTrap{};
        return ServiceResult::with_flags();
    }
    if (form != kArmTrap) raise_error(ERR_BAD_OPERAND);

    rt.trap.error_handler = operands.word();
    rt.trap.error_patch = 0;
    const uint8_t separator = operands.byte();
    if (separator == kPatchFollows) {
        rt.trap.error_patch = operands.word();
    } else if (separator != kEndOfOperands) {
        // A malformed separator is never offered to a trap, not even the one just armed.
        fatal_report(rt, ERR_BAD_OPERAND);
    }
    return ServiceResult::with_flags();
}

void enter_error(Runtime& rt, uint8_t code) {
    if (rt.trap.error_handler == 0) fatal_report(rt, code);

    const uint16_t registers = rt.data16(cell::kRegisterTablePtr);
    rt.set_data16(registers, code);

    if (rt.trap.error_patch != 0) {
        const uint16_t target = rt.code16(uint16_t(rt.trap.error_patch + 1));
        rt.set_code16(target, rt.gate.call_offset);
    }

    auto& cpu = rt.machine.cpu;
    auto& s = cpu.state;
    // The handler gets the stack as the failing service left it: with the caller's DX and
    // CX (CX on top), which the gate keeps there during a call.
    cpu.push16(rt.gate.saved_dx);
    cpu.push16(rt.gate.saved_cx);
    s.ax() = code;
    s.bx() = rt.gate.call_offset;
    s.cx() = rt.gate.call_offset;
    s.cs() = seg::kCode;
    s.ip = rt.trap.error_handler;
}

}  // namespace korvante::kernel
