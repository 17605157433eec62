#pragma once
// Module files: the loader behind CHAIN_MODULE (F7h) and LOAD_MODULE (F8h), which run in
// the file statement frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafile/datafile_state.h"
#include "datafile/file_statement.h"
#include "kernel/memory_image.h"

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

// Where the loader lets a module's blocks go, as [first, limit) of their segments. The
// data block stays above the run-time's cells (its tables, buffers, new_file_template and
// title_screen end at 194Dh) and below FDF0h, where the data segment becomes the start of
// the code segment with the entries of the gate and the break handler. The code block
// stays above the run-time's code and the bootstrap. Either may run over its end marker,
// which the run-time never reads, and the code block on to the end of its segment:
// modules that do so lose nothing of the run-time's. Neither may wrap round its segment.
namespace module_area {
inline constexpr uint16_t kDataFirst = kernel::cell::kModuleDataStart;
inline constexpr uint32_t kDataLimit = kernel::kDataOffsetOfCode;
inline constexpr uint16_t kCodeFirst = kernel::code::kModuleCodeStart;
inline constexpr uint32_t kCodeLimit = 0x10000;
}  // namespace module_area

// Why the loader refuses a module with this header ("its data block (0100h-01FFh) would
// lie over the run-time's own cells, below 194Eh"), or nothing when its blocks fit. An
// empty block fits anywhere: nothing is copied.
std::optional<std::string> module_area_fault(const ModuleHeader& header);

// The 16-byte name field of a load: eight name characters, then the eight characters of
// module_extension, blank padded.
using ModuleName = datafile::ModuleName;

// NAME.EXT from a name field as DOS is given it: blanks dropped from the name, the
// extension up to its first blank (at most three characters), and nothing after a 00h,
// where DOS ends the name.
std::string module_file_name(const ModuleName& name);

// What the last load did: the DOS paths it tried to open, in order (the last one is the
// file it opened, when one was found), the DOS error of each open (0 for the one that
// opened), and the reads it made of that file.
struct ModuleLoadRecord {
    std::vector<std::string> tried;
    std::vector<uint16_t> open_errors;
    int reads = 0;
};
ModuleLoadRecord& last_module_load(kernel::Runtime& rt);

// Looks for the module in the current directory, then in each PathList directory, and
// reads it into place. On success returns true and sets entry to its code_load_offset.
// Disarms the error trap's handler whatever the outcome. A module that is found but
// cannot be loaded leaves a notice for the user saying why, and so does the bootstrap's
// load of the start module when it finds no file: each host path tried, with the reason
// it did not open (no such file, permission denied). The composition installs it
// as the frame's module loader.
bool load_module_file(kernel::Runtime& rt, const ModuleName& name, uint16_t& entry);

}  // namespace korvante::core
