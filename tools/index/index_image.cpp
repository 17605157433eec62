#include "index_image.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "tool_error.h"

namespace korvante::indextool {

using datafile::kIndexBlockSize;

IndexImage::IndexImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    file_size_ = bytes_.size();
    block_count_ = uint32_t((file_size_ + kIndexBlockSize - 1) / kIndexBlockSize);
    bytes_.resize(std::size_t(block_count_) * kIndexBlockSize, 0);
}

IndexImage load_index_image(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        throw ToolError("cannot read " + path.string() + ": no such file");
    if (std::filesystem::is_directory(status))
        throw ToolError("cannot read " + path.string() + ": it is a directory");
    if (!std::filesystem::is_regular_file(status))
        throw ToolError("cannot read " + path.string() + ": not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot read " + path.string() + ": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    auto size = uint64_t(in.tellg());
    if (size > uint64_t(kMaxBlocks) * kIndexBlockSize)
        throw ToolError(path.string() + " is not an index: " + std::to_string(size) +
                        " bytes, more than 65535 blocks of 250 bytes");
    in.seekg(0);
    std::vector<uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        throw ToolError("cannot read " + path.string() + ": read error");
    return IndexImage(std::move(bytes));
}

}  // namespace korvante::indextool
