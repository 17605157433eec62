/*
 * Loads an index file in one read and rounds it up to whole blocks, after checking that its size
 * can be addressed by block numbers.
 */
#include "index_image.h"

#include <string>

#include "input_file.h"
#include "tool_error.h"

namespace korvante::indextool {

using datafile::kIndexBlockSize;

IndexImage::IndexImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    // Must be taken before the resize, which hides the real length. A file of 251 bytes gives (251
    // + 249) / 250 = 2 blocks and 500 bytes in memory, while file_size() still says 251.
    file_size_ = bytes_.size();
    block_count_ = uint32_t((file_size_ + kIndexBlockSize - 1) / kIndexBlockSize);
    bytes_.resize(std::size_t(block_count_) * kIndexBlockSize, 0);
}

IndexImage load_index_image(const std::filesystem::path& path) {
    InputFile input = open_input_file(path);
    const uint64_t size = input.size;
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > uint64_t(kMaxBlocks) * kIndexBlockSize)
        throw ToolError(path.string() + " is not an index: " + std::to_string(size) +
                        " bytes, more than 65535 blocks of 250 bytes");
    std::vector<uint8_t> bytes(size);
    if (!input.stream.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        throw ToolError("cannot read " + path.string() + ": read error");
    return IndexImage(std::move(bytes));
}

}  // namespace korvante::indextool
