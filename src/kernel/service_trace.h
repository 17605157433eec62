#pragma once
// A line per service call, for people finding out what a module does: where the call
// is, the statement, its operand bytes and how it ended.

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

    // operands_end is where the operand cursor stood when the service ended.
    void record(const machine::Memory& memory, uint16_t call_offset, uint8_t opcode,
                uint16_t operands_end, const std::string& outcome);

private:
    std::ofstream out_;
};

}  // namespace korvante::kernel
