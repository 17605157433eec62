#include "index_builder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "datafile/index_layout.h"
#include "index_image.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

using namespace datafile;

// The shape of the index: how many blocks on each level, and where each level starts.
struct Shape {
    uint8_t key_length;
    uint8_t entry_length;
    uint8_t area_size;
    uint32_t per_leaf;  // entries a leaf block is given (the end entry counts as one)
    uint64_t items;     // entries plus the end entry
    uint32_t fan;       // entries of a branch block
    // Goes with a count of one element: levels() is then 0 although leaves() can be above 1.
    bool without_branches = false;
    std::vector<uint32_t> count;  // blocks per level, leaves first
    std::vector<uint32_t> first;  // first block number per level
    // Block numbers start at 1, so this is the number of blocks and also the number of the last
    // one, the free block.
    uint64_t blocks = 0;

    uint32_t levels() const { return uint32_t(count.size() - 1); }
    uint32_t leaves() const { return count[0]; }
    uint32_t free_block() const { return uint32_t(blocks); }

    // Item index of the last entry of leaf i.
    uint64_t last_item_of_leaf(uint64_t leaf) const {
        // The last leaf may be short: with 4 per leaf and 10 items, leaf 0 ends at item 3 and leaf
        // 2 at min(12, 10) - 1 = 9.
        return std::min<uint64_t>((leaf + 1) * per_leaf, items) - 1;
    }
    // The last leaf under node c of level l.
    uint64_t last_leaf_under(uint32_t level, uint64_t node) const {
        // The span is the number of leaves under a full node, fan to the power of level. With a
        // fan of 10 and 25 leaves, node 2 of level 1 ends at leaf min(30, 25) - 1 = 24. The loop
        // stops once the span covers the leaves, which keeps the product small.
        uint64_t span = 1;
        for (uint32_t i = 0; i < level && span < leaves(); ++i) span *= fan;
        return std::min<uint64_t>((node + 1) * span, leaves()) - 1;
    }
};

Shape plan(std::size_t entry_count, uint8_t key_length, int fill_percent) {
    Shape s;
    s.key_length = key_length;
    s.entry_length = uint8_t(leaf_entry::size(key_length));
    s.area_size = largest_area(s.entry_length);
    uint32_t slots = s.area_size / s.entry_length;
    // 10 slots at 80 percent give 8 entries. 3 slots at 20 percent round down to 0, which the
    // clamp raises to 1; the division by per_leaf below needs that.
    s.per_leaf = std::clamp<uint32_t>(slots * uint32_t(fill_percent) / 100, 1, slots);
    s.items = uint64_t(entry_count) + 1;
    s.fan = branch_capacity(key_length);
    uint64_t leaves = (s.items + s.per_leaf - 1) / s.per_leaf;
    if (leaves > 1 && s.fan < 2) {
        // A search can only run along the leaf blocks: every block but the last is filled,
        // so that it reads as few of them as it can.
        s.without_branches = true;
        s.per_leaf = slots;
        leaves = (s.items + slots - 1) / slots;
    }
    if (leaves > kMaxBlocks)
        throw ToolError("too many keys: " + std::to_string(entry_count) +
                            " keys need more blocks than an index can number (65535)",
                        kExitFaults);
    s.count.push_back(uint32_t(leaves));
    // With a fan of 10, 25 leaves give the counts 25, 3, 1. A fan of 1 would not shrink the count,
    // (25 + 1 - 1) / 1 being 25 again, so the loop depends on the flag set above.
    while (!s.without_branches && s.count.back() > 1)
        s.count.push_back((s.count.back() + s.fan - 1) / s.fan);

    // Block 1 the header, block 2 the root, then the lower branch levels, the leaves in
    // key order and the free block.
    s.first.assign(s.count.size(), 0);
    // Counts of 25, 3 and 1 get the first blocks 6, 3 and 2, and the free block becomes 31.
    uint64_t next = index_block::kRoot;
    for (std::size_t level = s.count.size(); level-- > 0;) {
        s.first[level] = uint32_t(next);
        next += s.count[level];
    }
    s.blocks = next;  // the free block
    if (s.blocks > kMaxBlocks)
        throw ToolError("too many keys: the index for " + std::to_string(entry_count) +
                            " keys would need " + std::to_string(s.blocks) +
                            " blocks; block numbers reach 65535 (a higher --fill needs fewer)",
                        kExitFaults);
    return s;
}

class Writer {
public:
    Writer(const Shape& shape, const EntryList& entries, const std::vector<uint32_t>& order)
        : s_(shape), entries_(entries), order_(order), bytes_(shape.blocks * kIndexBlockSize, 0) {}

    std::vector<uint8_t> take() { return std::move(bytes_); }

    void header(const BuildSettings& settings) {
        IndexHeader h(block(index_block::kHeader));
        h.set_levels(uint8_t(s_.levels()));
        h.set_area_size(s_.area_size);
        h.set_key_length(s_.key_length);
        h.set_entry_length(s_.entry_length);
        h.set_data_end(settings.data_end);
        h.set_data_slot(settings.data_slot);
        h.set_header_byte7(settings.header_byte7);
        h.set_free_block(uint16_t(s_.free_block()));
        h.set_open_data_slot(settings.open_data_slot);
    }

    void branch_block(uint32_t level, uint32_t j) {
        BlockBytes bytes = block(s_.first[level] + j);
        // The buffer starts as zeros, so the whole block is filled first; what lies behind the end
        // mark then keeps the fill byte.
        for (uint16_t i = 0; i < kIndexBlockSize; ++i) bytes.set(i, index_byte::kFill);
        uint64_t first_child = uint64_t(j) * s_.fan;
        uint64_t end_child = std::min<uint64_t>(first_child + s_.fan, s_.count[level - 1]);
        uint16_t at = 0;
        for (uint64_t c = first_child; c < end_child; ++c) {
            BranchEntry entry(bytes, at, s_.key_length);
            // The last entry of every branch block is above every key a search can hold.
            if (c + 1 == end_child)
                put_high_key(entry);
            else
                put_key(entry, s_.last_item_of_leaf(s_.last_leaf_under(level - 1, c)));
            entry.set_child(uint16_t(s_.first[level - 1] + c));
            at = uint16_t(at + entry.size());
        }
        bytes.set(at, index_byte::kAreaEnd);
    }

    void leaf_block(uint32_t leaf) {
        BlockBytes bytes = block(s_.first[0] + leaf);
        LeafBlock<BlockBytes> block_view(bytes);
        block_view.format(s_.area_size);
        uint64_t first_item = uint64_t(leaf) * s_.per_leaf;
        uint64_t last_item = s_.last_item_of_leaf(leaf);
        uint16_t at = 0;
        for (uint64_t item = first_item; item <= last_item; ++item) {
            LeafEntry entry = block_view.entry(at, s_.key_length);
            // The end entry has no element in order_: with 9 entries, items 0 to 8 are keys and
            // item 9 is this one.
            if (item == s_.items - 1) {
                for (uint16_t i = 0; i < entry.size(); ++i)
                    bytes.set(uint16_t(at + i), index_byte::kEndOfIndex);
            } else {
                std::size_t e = order_[item];
                auto key = entries_.key(e);
                for (uint8_t i = 0; i < s_.key_length; ++i) entry.set_key_byte(i, key[i]);
                const EntryPlace& place = entries_.place(e);
                entry.set_path_slot(place.path_slot);
                entry.set_block(place.block);
                entry.set_position(place.position);
            }
            at = uint16_t(at + entry.size());
        }
    }

    void free_block() { mark_free_block(block(s_.free_block())); }

private:
    BlockBytes block(uint32_t n) {
        return BlockBytes(
            std::span(bytes_).subspan(std::size_t(n - 1) * kIndexBlockSize, kIndexBlockSize));
    }
    void put_key(const BranchEntry<BlockBytes>& entry, uint64_t item) {
        if (item == s_.items - 1) return put_high_key(entry);
        auto key = entries_.key(order_[item]);
        for (uint8_t i = 0; i < s_.key_length; ++i) entry.set_key_byte(i, key[i]);
    }
    void put_high_key(const BranchEntry<BlockBytes>& entry) {
        for (uint8_t i = 0; i < s_.key_length; ++i) entry.set_key_byte(i, index_byte::kHighKey);
    }

    const Shape& s_;
    const EntryList& entries_;
    const std::vector<uint32_t>& order_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

BuiltIndex build_index(const EntryList& entries, const BuildSettings& settings,
                       const ProgressOutput& progress_output) {
    Shape shape = plan(entries.size(), entries.key_length(), settings.fill_percent);

    std::vector<uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    const uint8_t k = entries.key_length();
    // std::sort is not stable, so the entry number breaks ties and equal keys keep their order.
    // memcmp compares unsigned bytes: 80h sorts after 7Fh.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int c = std::memcmp(entries.key(a).data(), entries.key(b).data(), k);
        return c != 0 ? c < 0 : a < b;
    });

    Writer writer(shape, entries, order);
    writer.header(settings);
    Progress progress(progress_output, "writing index", shape.blocks);
    // With levels() at 0 the loop has no round, and the block at kRoot is the first leaf.
    for (uint32_t level = shape.levels(); level >= 1; --level)
        for (uint32_t j = 0; j < shape.count[level]; ++j) writer.branch_block(level, j);
    for (uint32_t leaf = 0; leaf < shape.leaves(); ++leaf) {
        writer.leaf_block(leaf);
        if (leaf % 1024 == 0) progress.update(shape.first[0] + leaf);
    }
    writer.free_block();

    BuiltIndex built;
    built.bytes = writer.take();
    built.levels = uint8_t(shape.levels());
    built.leaf_blocks = shape.leaves();
    built.blocks = uint32_t(shape.blocks);
    // The 2 are the header and the free block: 31 blocks with 25 leaves leave 4 branch blocks.
    built.branch_blocks = built.blocks - 2 - built.leaf_blocks;
    built.without_branches = shape.without_branches;
    return built;
}

std::string levels_text(const BuiltIndex& built) {
    if (built.levels == 0) return "no branch level";
    return std::to_string(built.levels) + (built.levels == 1 ? " branch level" : " branch levels");
}

}  // namespace korvante::indextool
