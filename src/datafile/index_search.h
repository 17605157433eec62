#pragma once
// The key search of an index file: the descent from the root through the branch levels to
// the leaf level, the scan of a block for a key, and the walk to the next entry in key
// order. Blocks are read by number into the index_buffer; the scan compares in place, in
// the buffer or, for an index that keeps its root in memory, in fcb_root_copy. Branch
// blocks, which no statement changes, are read once after an index is opened and their
// copies searched from then on (unless the file has FCB_NO_CACHE), so that a search reads
// only the blocks of the leaf level it needs.
//
// A scan of the leaf level passes over free slots, as the walk does, and stops at the
// first entry that holds a key (in use or deleted) not below the searched one, or at the
// end entry. Free slots stand only at the end of a leaf chain, behind the greatest key its
// branch entry names, so on a sound index a scan reaches them only where the keys run on
// into the next leaf block: where every entry of a key in one chain is deleted and the key
// is in use in the next, where the entry to delete lies in the next, and on an index
// without branch levels whose leaf blocks have grown overflow blocks. A scan that stopped
// at the free slots there would miss keys that are in the index, and ADD_KEY would put a
// key in front of smaller ones.
//
// Every view of a block keeps its accesses inside the block's 250 bytes, and a statement
// reads no more blocks than a file can have, so no file content makes a search write
// outside a block or run for ever. A damaged index ends a statement with error 48h
// (ERR_INDEX_READ), as a block that cannot be read does: a leaf chain that comes back to
// a block it has passed (within a statement, and along the walk from one FIND_KEY with
// FFh to the next), and a block that the file holds only in part.

#include <array>
#include <cstdint>
#include <span>

#include "datafile/file_control_block.h"
#include "datafile/file_statement.h"
#include "datafile/index_layout.h"
#include "fileservice/block_buffer.h"
#include "fileservice/file_area.h"
#include "kernel/runtime.h"

namespace korvante::datafile {

enum SearchMode : uint8_t {
    SEARCH_NOT_BELOW,  // stops at the first entry equal to the key or greater
    SEARCH_ABOVE,      // passes equal entries, stops at the first greater one
};

// The key searched for: its bytes, of which the first `length` are compared.
struct SearchKey {
    std::array<uint8_t, index_limits::kMaxKeyLength> bytes{};
    uint8_t length = 0;
};

// An entry slot: the data address of the block that holds it, and its offset there.
struct EntrySlot {
    uint16_t block_data = 0;
    uint16_t offset = 0;
    uint16_t address() const { return uint16_t(block_data + offset); }
};

struct SearchResult {
    EntrySlot entry;
    bool equal = false;  // the entry's first key-length bytes are the key's
};

// A block's bytes in place in emulated memory (or a copy of a branch block), each access
// kept inside the block.
using BlockView = BlockBytes;

// `length` bytes from `address` of the data segment, in place, cut where the segment ends
// (a root copy placed there reads FFh from the end on).
std::span<uint8_t> data_bytes(kernel::Runtime& rt, uint16_t address, uint16_t length);

// Whether fcb_work's copy of the header lets the key statements work: the sizes within
// the format's limits, and a root kept in memory that is a branch block (an entry found
// there could be neither walked from nor changed).
bool index_header_usable(const FileControlBlock& w);

// Copies the header block's first 16 bytes in the index_buffer (its three block numbers
// and IndexHeader bytes 0-9) into bytes 1Dh-2Ch of fcb_work.
void refresh_header_copy(FileStatement& st);

// Forgets the copies of the request's index file's branch blocks: OPEN_FILE reads them
// afresh.
void forget_branch_blocks(FileStatement& st);

// An index file as one statement works on it: fcb_work's header values, the index_buffer
// and the reads into it.
class IndexFile {
public:
    // Refuses (48h) a header copy that index_header_usable() does not accept.
    explicit IndexFile(FileStatement& st);

    FileStatement& statement() const { return st_; }
    uint8_t key_length() const { return key_length_; }
    uint8_t entry_length() const { return entry_length_; }
    uint8_t area_size() const { return area_size_; }

    fileservice::BlockBuffer buffer() const { return {st_.rt, fileservice::area::kIndexBuffer}; }
    uint16_t buffer_data() const { return buffer().data_address(); }
    // The 250 bytes at `address` of the data segment (fewer where the segment ends).
    BlockView view(uint16_t address) const {
        return BlockView(data_bytes(st_.rt, address, kIndexBlockSize));
    }
    LeafEntry<BlockView> entry(EntrySlot e) const {
        return {view(e.block_data), e.offset, key_length_};
    }
    LeafBlock<BlockView> leaf() const { return LeafBlock<BlockView>(view(buffer_data())); }
    // The slot at `address` of the index_buffer (fcb_entry_ptr).
    EntrySlot slot_at(uint16_t address) const {
        return {buffer_data(), uint16_t(address - buffer_data())};
    }
    EntrySlot next_slot(EntrySlot e) const {
        return {e.block_data, uint16_t(e.offset + entry_length_)};
    }

    // From here on the leaf blocks passed are those of the FileControlBlock's index
    // position (FIND_KEY and OPEN_FILE, which set it): a descent starts them afresh, and
    // the walk carries them on from the statement before, so that FIND_KEY with FFh
    // repeated comes back to no block either.
    void keep_position_trail();

    // search_index: from the root down to the entry reached in a leaf block, which the
    // index_buffer then holds.
    SearchResult search_index(const SearchKey& key, SearchMode mode);
    // scan_block at the leaf level: from entry `e` of the block in the index_buffer on,
    // along the leaf chain.
    SearchResult scan_block(EntrySlot e, const SearchKey& key, SearchMode mode);
    // The next-entry walk: the first entry in use from `e` on (e itself included), or the
    // entry that ends the index. `e` lies in the block the index position stands in.
    EntrySlot walk(EntrySlot e);

    // Reads block `block` of the index into the index_buffer by number; a failure is the
    // error `error` (48h with the read's result, for OPEN_FILE's sake). A block that the
    // file holds only in part is such a failure: its missing bytes are no entries.
    void read_block(uint16_t block, uint8_t error);
    // Unless the index_buffer holds block `block` of this file already (and FCB_NO_CACHE
    // is clear), reads it (FCMD_READ_BLOCK, failure 48h).
    void bring_block(uint16_t block);
    // Reads the overflow block that the link word of the leaf block in the index_buffer
    // names; a failure, and a block the chain has passed already, is the error `error`.
    void follow_link(uint8_t error);
    // Writes the index_buffer's block in place; a failure is 4Ch.
    void write_block();
    // fcb_entry_ptr, fcb_index_block and fcb_entry_pending for entry `e` of the
    // index_buffer, which is recorded as holding that block of the file.
    void stand_at(EntrySlot e, uint8_t pending);

private:
    // A key of length 0, or one that begins with a byte no key may begin with: 49h.
    void check_key(const SearchKey& key);
    // scan_block in a branch block: the offset of the entry whose child covers the key.
    uint16_t scan_branch(std::span<const uint8_t> block, const SearchKey& key, SearchMode mode);
    // Branch block `block`: the copy kept since the file was opened, or read (and kept).
    std::span<const uint8_t> branch_block(uint16_t block);
    // On from the end of a leaf block's area: its overflow block, or the leaf block that
    // follows its chain. A block the chain has passed already cannot be its next one: the
    // error `error`, as for a block that cannot be read.
    void next_leaf_block(uint8_t error);
    // Fails with `error` unless the last read brought in a whole block.
    void expect_whole_block(uint8_t error);
    // read_block without the check for a whole block.
    void read_any_block(uint16_t block, uint8_t error);

    FileStatement& st_;
    uint8_t levels_;
    uint8_t area_size_;
    uint8_t key_length_;
    uint8_t entry_length_;
    uint32_t reads_ = 0;
    BranchBlocks* kept_ = nullptr;  // the file's kept branch blocks, once looked up
    // The leaf blocks passed: this statement's own, or those of the index position.
    LeafTrail own_trail_;
    LeafTrail* trail_ = &own_trail_;
    WalkTrail* position_trail_ = nullptr;
};

}  // namespace korvante::datafile
