#pragma once
// A line per service call, for people finding out what a module does: where the call
// is, the statement, its operand bytes and how it ended.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "machine/memory.h"

namespace korvante::kernel {

class ServiceTrace {
public:
    // False when the file cannot be written.
    [[nodiscard]] bool open(const std::filesystem::path& file);
    bool enabled() const { return out_.is_open(); }

    // The bytes after the opcode as the call found them, taken before the service runs:
    // a load (CHAIN_MODULE, LOAD_MODULE) may put another module's code over them.
    static constexpr uint16_t kMaxOperandBytesShown = 48;
    using OperandBytes = std::array<uint8_t, kMaxOperandBytesShown>;
    static OperandBytes operands_at(const machine::Memory& memory, uint16_t call_offset);

    // operands_end is where the operand cursor stood when the service ended.
    void record(const OperandBytes& operands, uint16_t call_offset, uint8_t opcode,
                uint16_t operands_end, const std::string& outcome);

private:
    std::ofstream out_;
};

}  // namespace korvante::kernel
