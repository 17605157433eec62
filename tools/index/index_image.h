#pragma once
// An index file read whole into memory, as numbered blocks of 250 bytes. A file that ends
// inside a block is padded with zero bytes, as a block read from it would be.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "datafile/index_layout.h"

namespace korvante::indextool {

// Block numbers are words: an index holds at most this many blocks.
inline constexpr uint32_t kMaxBlocks = 0xFFFF;

class IndexImage {
public:
    IndexImage() = default;
    // The bytes of a file; a partial last block is padded.
    explicit IndexImage(std::vector<uint8_t> bytes);

    uint64_t file_size() const { return file_size_; }
    uint32_t block_count() const { return block_count_; }
    bool has_block(uint32_t n) const { return n >= 1 && n <= block_count_; }

    // Block n (1 to block_count()).
    std::span<const uint8_t> block(uint32_t n) const {
        return {bytes_.data() + std::size_t(n - 1) * datafile::kIndexBlockSize,
                datafile::kIndexBlockSize};
    }
    datafile::ConstBlockBytes view(uint32_t n) const { return datafile::ConstBlockBytes(block(n)); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t file_size_ = 0;
    uint32_t block_count_ = 0;
};

// Reads an index file. Throws ToolError (exit status 2) when it cannot be read or is too
// large for block numbers to address.
IndexImage load_index_image(const std::filesystem::path& path);

}  // namespace korvante::indextool
