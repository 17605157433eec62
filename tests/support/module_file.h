#pragma once
// Module files for tests: the four header words, the data block and the code block.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "kernel/memory_image.h"

namespace korvante::testing {

inline constexpr uint16_t kModuleDataAt = kernel::cell::kModuleDataStart;

// Writes a module whose data loads at kModuleDataAt and whose code at the start of the
// module code area; `cut_to` cuts the file short.
inline void write_module(const std::filesystem::path& file, const std::vector<uint8_t>& data,
                         const std::vector<uint8_t>& code, std::size_t cut_to = SIZE_MAX) {
    std::vector<uint8_t> bytes;
    auto word = [&](uint16_t w) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    };
    word(kModuleDataAt);
    word(uint16_t(data.size()));
    word(kernel::code::kModuleCodeStart);
    word(uint16_t(code.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), code.begin(), code.end());
    if (cut_to < bytes.size()) bytes.resize(cut_to);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

}  // namespace korvante::testing
