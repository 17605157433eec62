#pragma once
// A module file as the inspector sees it: the header, the two blocks as far as the file
// holds them, whatever follows them, and what is wrong with the header.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/module_loader.h"

namespace korvante::inspect {

struct ModuleImage {
    std::size_t file_size = 0;
    bool has_header = false;  // the file holds all four header words
    core::ModuleHeader header;
    std::vector<uint8_t> data;  // the data block's bytes the file holds
    std::vector<uint8_t> code;  // the code block's bytes the file holds
    std::size_t trailing = 0;   // bytes after the code block, which the loader never reads

    bool complete() const {
        return has_header && data.size() == header.data_length &&
               code.size() == header.code_length;
    }
    // The byte at an offset of the data segment or the code segment, if the module
    // places one there.
    std::optional<uint8_t> data_byte(uint16_t offset) const;
    std::optional<uint8_t> code_byte(uint16_t offset) const;
    std::optional<uint16_t> data_word(uint16_t offset) const;
};

ModuleImage parse_module(std::span<const uint8_t> file);

// What keeps the run-time from loading the module, or what the module would overwrite
// that is not its own. Empty when the module is sound.
std::vector<std::string> header_problems(const ModuleImage& module);

}  // namespace korvante::inspect
