#pragma once
// The modules the build assembled for these tests (tests/tools/modules.cmake).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace korvante::testing {

inline const std::filesystem::path kBuiltModules = KORVANTE_TEST_MODULES;

// Skips the test when the build had no NASM to assemble the modules with.
#define KORVANTE_NEED_BUILT_MODULES()                                                   \
    do {                                                                                \
        if (!KORVANTE_HAVE_NASM)                                                        \
            GTEST_SKIP() << "nasm is not installed, so the test modules were not built " \
                            "(scripts/install-deps installs it)";                      \
    } while (false)

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

}  // namespace korvante::testing
