/*
 * Ties the life of a uniquely named directory to a TempDir object and moves whole files between
 * disk and strings. The streams are binary, so CR, LF and NUL bytes arrive as they are.
 */
#pragma once
// A fresh directory for one test, removed afterwards, and whole-file reads and writes.

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace korvante::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "korvante-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so afterwards the pattern is the real name.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot create a temporary directory from " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        // With an error code, a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the directory while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a text file (a screen or attribute file), without their line ends.
inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    // The temporary stream closes at the end of this statement, so a read may follow at once.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace korvante::testing
