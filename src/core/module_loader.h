#pragma once
// Module files: the loader behind CHAIN_MODULE (F7h) and LOAD_MODULE (F8h), which run in
// the file statement frame.

#include <array>
#include <cstdint>
#include <string>

#include "datafile/datafile_state.h"
#include "datafile/file_statement.h"

namespace korvante::kernel {
struct Runtime;
}

namespace korvante::core {

// A quoted name operand: 22h, one to eight characters, 22h.
inline constexpr uint8_t kNameQuote = datafile::operand::kQuote;

// The four words at the start of a module file.
struct ModuleHeader {
    uint16_t data_load_offset = 0;
    uint16_t data_length = 0;
    uint16_t code_load_offset = 0;  // also the module's entry point
    uint16_t code_length = 0;
};

// The 16-byte name field of a load: eight name characters, then the eight characters of
// module_extension, blank padded.
using ModuleName = datafile::ModuleName;

// NAME.EXT from a name field: blanks dropped from the name, the extension up to its first
// blank (at most three characters).
std::string module_file_name(const ModuleName& name);

// Looks for the module in the current directory, then in each PathList directory, and
// reads it into place. On success returns true and sets entry to its code_load_offset.
// Disarms the error trap's handler whatever the outcome. The composition installs it as
// the frame's module loader.
bool load_module_file(kernel::Runtime& rt, const ModuleName& name, uint16_t& entry);

}  // namespace korvante::core
