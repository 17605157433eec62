#include "datafile/index_search.h"

#include <algorithm>

#include "datafile/block_buffers.h"
#include "datafile/byte_runs.h"
#include "fileservice/file_request.h"
#include "fileservice/file_service.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "machine/memory.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

// A file has at most FFFFh blocks, and a sound statement reads each at most once, besides
// the header twice: more reads than that go round a loop of link words.
constexpr uint32_t kMostReads = 0xFFFF + 4;
// Branch blocks kept of one file: a megabyte, the branch levels of some 250,000 keys.
constexpr std::size_t kMostKeptBranches = 4096;

// Index files whose branch blocks are kept: as many as can be open at once.
constexpr std::size_t kMostKeptFiles = fs::kFileTableRows;
// Index positions whose trails are kept: a few FileControlBlocks for each open file.
constexpr std::size_t kMostTrails = 4 * fs::kFileTableRows;

// The copies of the request's index file. A file not seen before takes the place of the
// one kept first when there are as many as files can be open.
BranchBlocks& branch_blocks_of(FileStatement& st) {
    const uint8_t slot = st.request().path_slot();
    const FileIdentity ident = request_identity(st);
    std::vector<BranchBlocks>& all = st.state.branch_blocks;
    for (BranchBlocks& file : all)
        if (file.path_slot == slot && file.ident == ident) return file;
    if (all.size() >= kMostKeptFiles) all.erase(all.begin());
    all.push_back({slot, ident, {}});
    return all.back();
}

// The trail of the statement's FileControlBlock, moved to the back as the one used last;
// one not seen before takes the place of the one used longest ago when there are many.
WalkTrail& position_trail_of(FileStatement& st) {
    const uint8_t slot = st.request().path_slot();
    const FileIdentity ident = request_identity(st);
    std::vector<WalkTrail>& all = st.state.walk_trails;
    auto it = std::find_if(all.begin(), all.end(), [&](const WalkTrail& t) {
        return t.fcb_address == st.state.fcb_address && t.path_slot == slot && t.ident == ident;
    });
    if (it == all.end()) {
        if (all.size() >= kMostTrails) all.erase(all.begin());
        all.push_back({st.state.fcb_address, slot, ident, 0, {}});
    } else {
        std::rotate(it, it + 1, all.end());
    }
    return all.back();
}

// memcmp's order of two byte strings of `length`, eight bytes at a time: the key
// comparisons are most of a search, and most keys are short.
int compare_bytes(const uint8_t* a, const uint8_t* b, std::size_t length) {
    for (; length >= 8; a += 8, b += 8, length -= 8) {
        uint64_t x = load_word(a), y = load_word(b);
        if (x != y) {
            // The first byte that differs decides: the word read with its first byte highest.
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
            return x < y ? -1 : 1;
        }
    }
    for (; length > 0; ++a, ++b, --length)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}

// The entry at `at` of the block against the key: below 0 when the entry is below it.
int compare(std::span<const uint8_t> block, uint16_t at, const SearchKey& key) {
    if (at + key.length <= block.size())
        return compare_bytes(block.data() + at, key.bytes.data(), key.length);
    // Bytes past the block read as FFh, as the views read them.
    const ConstBlockBytes bytes(block);
    for (uint16_t i = 0; i < key.length; ++i) {
        const uint8_t entry_byte = bytes.get(uint16_t(at + i));
        if (entry_byte != key.bytes[i]) return entry_byte < key.bytes[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

void forget_branch_blocks(FileStatement& st) {
    const uint8_t slot = st.request().path_slot();
    const FileIdentity ident = request_identity(st);
    std::erase_if(st.state.branch_blocks, [&](const BranchBlocks& file) {
        return file.path_slot == slot && file.ident == ident;
    });
}

bool index_header_usable(const FileControlBlock& w) {
    if (header_limits_fault(w.area_size(), w.key_length(), w.entry_length()) != HeaderFault::None)
        return false;
    return !(w.has(FCB_RANDOM) && w.levels() == 0);
}

void refresh_header_copy(FileStatement& st) {
    FileControlBlock w = st.work();
    for (uint16_t i = 0; i < fcb::kHeaderCopyLength; ++i)
        w.set_byte(uint16_t(fcb::header_copy + i),
                   st.rt.data8(uint16_t(fs::area::kIndexBuffer + i)));
}

IndexFile::IndexFile(FileStatement& st) : st_(st) {
    const FileControlBlock w = st.work();
    if (!index_header_usable(w)) st.fail(kernel::ERR_INDEX_READ);
    levels_ = w.levels();
    area_size_ = w.area_size();
    key_length_ = w.key_length();
    entry_length_ = w.entry_length();
}

std::span<uint8_t> data_bytes(kernel::Runtime& rt, uint16_t address, uint16_t length) {
    const uint32_t room = std::min<uint32_t>(0x10000u - address, length);
    uint8_t* first = rt.memory.contiguous(kernel::seg::kData, address, room);
    return first ? std::span<uint8_t>(first, room) : std::span<uint8_t>();
}

void IndexFile::expect_whole_block(uint8_t error) {
    if (fs::file_service_state(st_.rt).read_bytes < fs::kBlockSize) st_.fail(error);
}

void IndexFile::read_block(uint16_t block, uint8_t error) {
    read_any_block(block, error);
    expect_whole_block(error);
}


void IndexFile::read_any_block(uint16_t block, uint8_t error) {
    if (++reads_ > kMostReads) st_.fail(error);
    st_.use_buffer(fs::area::kIndexBuffer);
    fs::BlockBuffer buf = buffer();
    // Until the statement is through with it, the buffer stands for no block of any file.
    buf.mark_empty();
    buf.set_next_block(block);
    st_.request().set_command(fs::FCMD_READ_NEXT);
    if (const uint8_t result = st_.send_request(); result != 0x00) {
        if (error == kernel::ERR_INDEX_READ) st_.fail_index_read(result);
        st_.fail(error);
    }
}

void IndexFile::bring_block(uint16_t block) {
    st_.use_buffer(fs::area::kIndexBuffer);
    fs::BlockBuffer buf = buffer();
    if (!st_.work().has(FCB_NO_CACHE) && holds_block(st_, buf, block)) return;
    if (++reads_ > kMostReads) st_.fail(kernel::ERR_INDEX_READ);
    buf.mark_empty();
    fs::FileRequest req = st_.request();
    req.set_block(block);
    req.set_command(fs::FCMD_READ_BLOCK);
    if (const uint8_t result = st_.send_request(); result != 0x00) st_.fail_index_read(result);
    expect_whole_block(kernel::ERR_INDEX_READ);
}

void IndexFile::keep_position_trail() {
    position_trail_ = &position_trail_of(st_);
    trail_ = &position_trail_->passed;
}

void IndexFile::write_block() {
    st_.request().set_command(fs::FCMD_WRITE_BLOCK);
    if (st_.send_request(fs::AfterFullDisk::LeaveAlone) != 0x00) st_.fail(kernel::ERR_INDEX_UPDATE);
}

void IndexFile::stand_at(EntrySlot e, uint8_t pending) {
    FileControlBlock w = st_.work();
    fs::BlockBuffer buf = buffer();
    w.set_entry_ptr(e.address());
    w.set_index_block(buf.cur_block());
    w.set_entry_pending(pending);
    record_holding(st_, buf);
    if (position_trail_) position_trail_->at_block = buf.cur_block();
}

std::span<const uint8_t> IndexFile::branch_block(uint16_t block) {
    if (!kept_ && !st_.work().has(FCB_NO_CACHE)) kept_ = &branch_blocks_of(st_);
    if (kept_) {
        const auto it = kept_->blocks.find(block);
        if (it != kept_->blocks.end()) return it->second;
    }
    read_block(block, kernel::ERR_INDEX_READ);
    const std::span<const uint8_t> read = data_bytes(st_.rt, buffer_data(), kIndexBlockSize);
    if (!kept_ || kept_->blocks.size() >= kMostKeptBranches) return read;
    auto& copy = kept_->blocks[block];
    std::copy(read.begin(), read.end(), copy.begin());
    return copy;
}

void IndexFile::next_leaf_block(uint8_t error) {
    const LeafBlock<BlockView> block = leaf();
    FileControlBlock w = st_.work();
    const bool overflow = block.has_overflow();
    const uint16_t next = overflow ? block.link_word() : w.leaf_next();
    if (!trail_->enter(next)) st_.fail(error);
    read_block(next, error);
    if (!overflow) w.set_leaf_next(buffer().next_block());
}

void IndexFile::follow_link(uint8_t error) {
    const uint16_t next = leaf().link_word();
    if (!trail_->enter(next)) st_.fail(error);
    read_block(next, error);
}

SearchResult IndexFile::search_index(const SearchKey& key, SearchMode mode) {
    FileControlBlock w = st_.work();
    uint16_t block = w.root_block();
    if (levels_ > 0) {
        std::span<const uint8_t> branch =
            w.has(FCB_RANDOM)
                ? data_bytes(st_.rt, uint16_t(st_.state.fcb_address + fcb::root_copy),
                             kIndexBlockSize)
                : branch_block(block);
        for (uint8_t level = levels_; level > 0; --level) {
            const uint16_t at = scan_branch(branch, key, mode);
            block = BranchEntry(ConstBlockBytes(branch), at, key_length_).child();
            // The block a read leaves as the buffer's next_block.
            w.set_leaf_next(uint16_t(block + 1));
            if (level > 1) branch = branch_block(block);
        }
    }
    read_block(block, kernel::ERR_INDEX_READ);
    w.set_leaf_next(buffer().next_block());
    trail_->clear();
    trail_->enter(block);
    return scan_block({buffer_data(), 0}, key, mode);
}

uint16_t IndexFile::scan_branch(std::span<const uint8_t> block, const SearchKey& key,
                                SearchMode mode) {
    check_key(key);
    const ConstBlockBytes bytes(block);
    const uint16_t step = branch_entry::size(key_length_);
    for (uint16_t at = 0;; at = uint16_t(at + step)) {
        // The entries end before one that is not below the key.
        if (bytes.get(at) == index_byte::kAreaEnd) st_.fail(kernel::ERR_INDEX_READ);
        const int c = compare(block, at, key);
        if (c > 0 || (c == 0 && mode == SEARCH_NOT_BELOW)) return at;
    }
}

SearchResult IndexFile::scan_block(EntrySlot e, const SearchKey& key, SearchMode mode) {
    check_key(key);
    for (;;) {
        const std::span<const uint8_t> block = data_bytes(st_.rt, e.block_data, kIndexBlockSize);
        const uint8_t first = ConstBlockBytes(block).get(e.offset);
        if (first == index_byte::kAreaEnd) {
            next_leaf_block(kernel::ERR_INDEX_READ);
            e = {buffer_data(), 0};
            continue;
        }
        if (first != index_byte::kFree) {
            const int c = compare(block, e.offset, key);
            if (c > 0) return {e, false};
            if (c == 0 && mode == SEARCH_NOT_BELOW) return {e, true};
        }
        e = next_slot(e);
    }
}

void IndexFile::check_key(const SearchKey& key) {
    if (key.length == 0 || !key_can_start_with(key.bytes[0])) st_.fail(kernel::ERR_KEY_LENGTH);
}

EntrySlot IndexFile::walk(EntrySlot e) {
    // A position that stands elsewhere than the trail left it (a module may set it, or
    // the trail was given up for another's) starts a trail of its own.
    const uint16_t start = buffer().cur_block();
    if (!position_trail_ || position_trail_->at_block != start || trail_->size() == 0) {
        trail_->clear();
        trail_->enter(start);
    }
    for (;;) {
        const LeafEntry<BlockView> at = entry(e);
        switch (at.kind()) {
            case SlotKind::AreaEnd:
                next_leaf_block(kernel::ERR_INDEX_READ);
                e = {buffer_data(), 0};
                continue;
            case SlotKind::EndOfIndex: return e;
            case SlotKind::Free: break;
            case SlotKind::Key:
                if (!at.deleted()) return e;
                break;
        }
        e = next_slot(e);
    }
}

}  // namespace korvante::datafile
