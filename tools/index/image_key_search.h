#pragma once
// The key search as the key statements run it, over an index read into memory: descend
// from the root through the branch levels, then scan the leaf level along link words and
// physical successors, passing over free slots. The checker runs it for every key, so an
// index passes only if a search for each of its keys really arrives at that key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "index_image.h"

namespace korvante::indextool {

enum class SearchMode { NotBelow, Above };

struct SearchResult {
    bool ok = false;
    std::string failure;  // when not ok: what stopped the search
    uint16_t block = 0;
    uint16_t offset = 0;
    bool equal = false;
};

class ImageKeySearch {
public:
    ImageKeySearch(const IndexImage& image, uint8_t levels, uint8_t key_length,
                   uint8_t entry_length);

    SearchResult search(std::span<const uint8_t> key, SearchMode mode);
    // A search not below the key, passing over deleted entries of that key. Keys asked for
    // in ascending order are cheap: a search that reaches the same leaf block as the one
    // before goes on from where that one stopped, because it would pass the same entries.
    SearchResult find(std::span<const uint8_t> key);

private:
    struct Stop {
        std::vector<uint8_t> key;
        uint32_t head = 0;
        uint32_t block = 0;
        uint16_t at = 0;
        uint32_t leaf_next = 0;
        uint32_t reads = 0;
    };

    bool read(uint32_t block, std::string& failure);
    // Down to the leaf level; returns false (with the failure) if the descent breaks off.
    bool descend(std::span<const uint8_t> key, SearchMode mode, SearchResult& result);
    SearchResult scan(std::span<const uint8_t> key, SearchMode mode, uint8_t level, uint16_t from);
    int compare(std::span<const uint8_t> key, uint16_t at) const;

    const IndexImage& image_;
    uint8_t levels_;
    uint8_t key_length_;
    uint8_t entry_length_;
    uint32_t block_ = 0;      // the block in the buffer
    uint32_t leaf_next_ = 0;  // physical successor of the last block reached by descent or walk
    uint32_t reads_ = 0;
    std::optional<Stop> last_;  // where the last find stopped
};

}  // namespace korvante::indextool
