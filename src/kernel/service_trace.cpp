#include "kernel/service_trace.h"

#include <cstdio>

#include "kernel/memory_image.h"
#include "kernel/opcodes.h"

namespace korvante::kernel {

bool ServiceTrace::open(const std::filesystem::path& file) {
    out_.open(file, std::ios::out | std::ios::trunc);
    return out_.is_open();
}

ServiceTrace::OperandBytes ServiceTrace::operands_at(const machine::Memory& memory,
                                                     uint16_t call_offset) {
    OperandBytes bytes{};
    for (uint16_t i = 0; i < bytes.size(); ++i)
        bytes[i] = memory.read8(seg::kCode, uint16_t(call_offset + 1 + i));
    return bytes;
}

void ServiceTrace::record(const OperandBytes& operands, uint16_t call_offset, uint8_t opcode,
                          uint16_t operands_end, const std::string& outcome) {
    if (!out_.is_open()) return;
    char head[64];
    std::snprintf(head, sizeof head, "%04X %02X %-18s", call_offset, opcode,
                  std::string(opcode_name(opcode)).c_str());
    out_ << head;
    const uint16_t first = uint16_t(call_offset + 1);
    const uint16_t count = uint16_t(operands_end - first);
    // A continuation elsewhere leaves the cursor anywhere; show operands only when the
    // cursor moved forward a plausible distance.
    if (count <= kMaxOperandBytesShown) {
        for (uint16_t i = 0; i < count; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, " %02X", operands[i]);
            out_ << b;
        }
    } else {
        out_ << " ...";
    }
    out_ << "  -> " << outcome << '\n';
    out_.flush();
}

}  // namespace korvante::kernel
