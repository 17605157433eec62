#pragma once
// Taking an index apart: the role of every block, the branch tree, the leaf chains in the
// order a walk takes them, and every way the file breaks the rules of the format. The
// checker reports the findings, the dumper shows the blocks by their roles, and a rebuild
// takes the entries in walk order.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "datafile/index_layout.h"
#include "index_image.h"
#include "progress.h"

namespace korvante::indextool {

enum class BlockRole : uint8_t { Unused, Header, Branch, Leaf, Overflow, Free };

std::string role_name(BlockRole role);

struct BlockInfo {
    BlockRole role = BlockRole::Unused;
    uint8_t level = 0;        // of a branch block
    uint16_t named_by = 0;    // the block whose branch entry or link word names this one
    uint16_t chain_head = 0;  // of an overflow block: the leaf block its chain begins at
};

// An entry slot of a leaf block.
struct EntryRef {
    uint16_t block = 0;
    uint16_t offset = 0;
};

struct BranchNode {
    uint16_t block = 0;
    uint8_t level = 0;
    std::vector<uint16_t> entries;  // byte offsets of the entries before the end mark
};

struct IndexAnalysis {
    // Header values; the rest is only filled when the header is within the limits.
    bool has_header = false;
    uint8_t levels = 0;
    uint8_t area_size = 0;
    uint8_t key_length = 0;
    uint8_t entry_length = 0;
    uint16_t data_end = 0;
    uint8_t data_slot = 0;
    uint8_t header_byte7 = 0;
    uint16_t free_block = 0;
    uint8_t open_data_slot = 0;
    datafile::HeaderFault header_fault = datafile::HeaderFault::None;

    std::vector<BlockInfo> blocks;     // by block number; [0] unused
    std::vector<BranchNode> branches;  // in the order the tree was descended
    std::vector<uint16_t> leaf_heads;  // leaf blocks in key order
    std::vector<EntryRef> walk;        // slots holding keys (in use or deleted), in key order
    std::optional<EntryRef> end_entry;

    uint32_t in_use = 0;
    uint32_t deleted = 0;
    uint32_t free_slots = 0;
    uint32_t overflow_blocks = 0;
    uint32_t lost = 0;  // entries in use in blocks no search reaches, found nowhere else

    std::vector<std::string> faults;  // broken rules of the format
    std::vector<std::string> notes;   // worth knowing, harmless to the key statements
    // Faults of the way searches take (keys above their branch entry, keys a search does
    // not find) while the entries themselves are sound: a rebuild from the entries mends them.
    uint32_t search_faults = 0;
    // Faults of the header's path slot bytes for the data file, which a rebuild with
    // --data-slot mends.
    uint32_t header_slot_faults = 0;

    bool structure_known() const {
        return has_header && header_fault == datafile::HeaderFault::None;
    }
    bool clean() const { return faults.empty(); }
    bool entries_sound() const { return faults.size() == search_faults + header_slot_faults; }
};

std::string header_fault_text(datafile::HeaderFault fault, uint8_t area_size, uint8_t key_length,
                              uint8_t entry_length);

// The key of the entry at a slot (the header must be within the limits).
std::span<const uint8_t> entry_key(const IndexImage& image, const EntryRef& at, uint8_t key_length);

// "block 7 (leaf)", with the role when it is known.
std::string block_name(const IndexAnalysis& analysis, uint32_t block);

IndexAnalysis analyse_index(const IndexImage& image, const ProgressOutput& progress);

}  // namespace korvante::indextool
