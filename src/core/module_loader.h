#pragma once
// Module files: CHAIN_MODULE (F7h), LOAD_MODULE (F8h) and the loader behind them.

#include <array>
#include <cstdint>
#include <string>

#include "kernel/service.h"

namespace korvante::kernel {
struct Runtime;
class OperandStream;
}

namespace korvante::core {

// A quoted name operand: 22h, one to eight characters, 22h.
inline constexpr uint8_t kNameQuote = 0x22;

// The four words at the start of a module file.
struct ModuleHeader {
    uint16_t data_load_offset = 0;
    uint16_t data_length = 0;
    uint16_t code_load_offset = 0;  // also the module's entry point
    uint16_t code_length = 0;
};

// The 16-byte name field of a load: eight name characters, then the eight characters of
// module_extension, blank padded.
using ModuleName = std::array<uint8_t, 16>;

// NAME.EXT from a name field: blanks dropped from the name, the extension up to its first
// blank (at most three characters).
std::string module_file_name(const ModuleName& name);

// Looks for the module in the current directory, then in each PathList directory, and
// reads it into place. On success returns true and sets entry to its code_load_offset.
// Disarms the error trap's handler whatever the outcome.
bool load_module_file(kernel::Runtime& rt, const ModuleName& name, uint16_t& entry);

kernel::ServiceResult chain_module(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult load_module(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::core
