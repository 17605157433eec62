#pragma once
// Module files for tests: the four header words, the data block and the code block.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "kernel/memory_image.h"

namespace korvante::testing {

inline constexpr uint16_t kModuleDataAt = kernel::cell::kModuleDataStart;

// The bytes of a module file whose blocks load at data_at and code_at.
inline std::vector<uint8_t> module_bytes(uint16_t data_at, const std::vector<uint8_t>& data,
                                         uint16_t code_at, const std::vector<uint8_t>& code) {
    std::vector<uint8_t> file;
    for (uint16_t w : {data_at, uint16_t(data.size()), code_at, uint16_t(code.size())}) {
        file.push_back(uint8_t(w));
        file.push_back(uint8_t(w >> 8));
    }
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), code.begin(), code.end());
    return file;
}

inline void write_bytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// Writes a module whose data loads at kModuleDataAt and whose code at the start of the
// module code area; `cut_to` cuts the file short.
inline void write_module(const std::filesystem::path& file, const std::vector<uint8_t>& data,
                         const std::vector<uint8_t>& code, std::size_t cut_to = SIZE_MAX) {
    std::vector<uint8_t> bytes =
        module_bytes(kModuleDataAt, data, kernel::code::kModuleCodeStart, code);
    if (cut_to < bytes.size()) bytes.resize(cut_to);
    write_bytes(file, bytes);
}

}  // namespace korvante::testing
