#include "image_key_search.h"

#include <algorithm>

#include "datafile/index_layout.h"

namespace korvante::indextool {

using namespace datafile;

ImageKeySearch::ImageKeySearch(const IndexImage& image, uint8_t levels, uint8_t key_length,
                         uint8_t entry_length)
    : image_(image), levels_(levels), key_length_(key_length), entry_length_(entry_length) {}

bool ImageKeySearch::read(uint32_t block, std::string& failure) {
    // A chain that never ends would read forever; more reads than blocks means a loop.
    if (++reads_ > image_.block_count() + levels_ + 1u) {
        failure = "the search goes round in a loop of link words";
        return false;
    }
    if (!image_.has_block(block)) {
        failure =
            "the search reads block " + std::to_string(block) + ", which the file does not have";
        return false;
    }
    block_ = block;
    return true;
}

int ImageKeySearch::compare(std::span<const uint8_t> key, uint16_t at) const {
    ConstBlockBytes bytes = image_.view(block_);
    for (std::size_t i = 0; i < key.size(); ++i) {
        uint8_t entry_byte = bytes.get(uint16_t(at + i));
        if (entry_byte != key[i]) return entry_byte < key[i] ? -1 : 1;
    }
    return 0;
}

bool ImageKeySearch::descend(std::span<const uint8_t> key, SearchMode mode, SearchResult& result) {
    reads_ = 0;
    if (!read(index_block::kRoot, result.failure)) return false;
    leaf_next_ = index_block::kRoot + 1;
    for (uint8_t level = levels_; level > 0; --level) {
        result = scan(key, mode, level, 0);
        if (!result.ok) return false;
        uint16_t child = BranchEntry(image_.view(block_), result.offset, key_length_).child();
        if (!read(child, result.failure)) {
            result.ok = false;
            return false;
        }
        leaf_next_ = child + 1u;
    }
    return true;
}

SearchResult ImageKeySearch::search(std::span<const uint8_t> key, SearchMode mode) {
    SearchResult result;
    if (!descend(key, mode, result)) return result;
    return scan(key, mode, 0, 0);
}

SearchResult ImageKeySearch::scan(std::span<const uint8_t> key, SearchMode mode, uint8_t level,
                               uint16_t from) {
    SearchResult result;
    uint16_t at = from;
    const uint16_t step = level > 0 ? branch_entry::size(key_length_) : entry_length_;
    for (;;) {
        ConstBlockBytes bytes = image_.view(block_);
        if (bytes.get(at) == index_byte::kAreaEnd) {
            if (level > 0) {
                result.failure = "the search meets the end of branch block " +
                                 std::to_string(block_) + " before an entry not below the key";
                return result;
            }
            LeafBlock<ConstBlockBytes> leaf(bytes);
            uint32_t next = leaf.has_overflow() ? leaf.link_word() : leaf_next_;
            if (!leaf.has_overflow()) leaf_next_ = next + 1;
            if (!read(next, result.failure)) return result;
            at = 0;
            continue;
        }
        // The leaf level's free slots are passed over, as the key statements pass them.
        if (level == 0 && bytes.get(at) == index_byte::kFree) {
            at = uint16_t(at + step);
            continue;
        }
        int c = compare(key, at);
        if (c > 0 || (c == 0 && mode == SearchMode::NotBelow)) {
            result.ok = true;
            result.block = uint16_t(block_);
            result.offset = at;
            result.equal = c == 0;
            return result;
        }
        at = uint16_t(at + step);
    }
}

SearchResult ImageKeySearch::find(std::span<const uint8_t> key) {
    SearchResult result;
    if (!descend(key, SearchMode::NotBelow, result)) return result;
    const uint32_t head = block_;
    uint16_t from = 0;
    if (last_ && last_->head == head &&
        std::lexicographical_compare(last_->key.begin(), last_->key.end(), key.begin(),
                                     key.end())) {
        block_ = last_->block;
        leaf_next_ = last_->leaf_next;
        reads_ = last_->reads;
        from = last_->at;
    }
    result = scan(key, SearchMode::NotBelow, 0, from);
    while (result.ok && result.equal &&
           LeafEntry(image_.view(block_), result.offset, key_length_).deleted())
        result = scan(key, SearchMode::NotBelow, 0, uint16_t(result.offset + entry_length_));
    if (result.ok)
        last_ = Stop{std::vector<uint8_t>(key.begin(), key.end()),
                     head,
                     block_,
                     result.offset,
                     leaf_next_,
                     reads_};
    else
        last_.reset();
    return result;
}

}  // namespace korvante::indextool
