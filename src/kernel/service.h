#pragma once
// What a service hands back to the gate: one of the three return forms, and where the
// module continues.

#include <array>
#include <cstdint>
#include <optional>

namespace korvante::kernel {

class OperandStream;
struct Runtime;

enum class ReturnForm : uint8_t {
    Flags,       // the service set SF, ZF, AF, PF and CF itself (in flags)
    Status,      // a status byte in AL: ZF when 00h, SF = CF = bit 7, PF from AL
    Comparison,  // a difference byte and a sign byte
};

struct ServiceResult {
    ReturnForm form = ReturnForm::Flags;
    uint8_t status = 0;  // Status: the status byte; Comparison: the difference byte
    uint8_t sign = 0;    // Comparison: the sign byte
    uint16_t flags = 0;  // Flags: the flags the service set (only SF ZF AF PF CF count)
    // Where the module continues; without it, at the operand cursor.
    std::optional<uint16_t> continue_at;

    static ServiceResult with_flags(uint16_t flag_bits = 0) {
        ServiceResult r;
        r.flags = flag_bits;
        return r;
    }
    static ServiceResult with_status(uint8_t status) {
        ServiceResult r;
        r.form = ReturnForm::Status;
        r.status = status;
        return r;
    }
    static ServiceResult with_comparison(uint8_t difference, uint8_t sign) {
        ServiceResult r;
        r.form = ReturnForm::Comparison;
        r.status = difference;
        r.sign = sign;
        return r;
    }
    ServiceResult& then_continue_at(uint16_t offset) {
        continue_at = offset;
        return *this;
    }
};

// A service reads its operands from the stream and works on the run-time state. It does
// not know how it was reached.
using Service = ServiceResult (*)(OperandStream& operands, Runtime& rt);

// The opcode map: the service of each of the 256 opcodes. The composition fills it and
// hands it to the gate.
using ServiceMap = std::array<Service, 256>;

}  // namespace korvante::kernel
