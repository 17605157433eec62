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

// A key in memcmp's order, ready for the comparisons of a scan, which are most of a search:
// its first eight bytes as one number, first byte highest, so that an entry whose first
// eight bytes differ from the key's (nearly every entry passed) takes one load and one
// comparison. The rest of a longer key is compared eight bytes at a time.
class KeyOrder {
public:
    explicit KeyOrder(const SearchKey& key)
        : key_(key),
          mask_(key.length >= 8 ? ~uint64_t(0) : ~(~uint64_t(0) >> (8 * key.length))),
          head_(high_first(key.bytes.data()) & mask_) {}

    // The entry at `at` of the block against the key: below 0 when the entry is below it.
    int compare(std::span<const uint8_t> block, uint16_t at) const {
        if (std::size_t(at) + 8 <= block.size()) {
            const uint64_t head = high_first(block.data() + at) & mask_;
            if (head != head_) return head < head_ ? -1 : 1;
            if (key_.length <= 8) return 0;
            if (std::size_t(at) + key_.length <= block.size())
                return compare_rest(block.data() + at);
        }
        return compare_cut(block, at);
    }

private:
    static uint64_t high_first(const uint8_t* at) { return __builtin_bswap64(load_word(at)); }

    // Bytes 8 on of an entry whose first eight bytes are the key's, the last word read
    // where it ends, over bytes already found equal.
    int compare_rest(const uint8_t* entry) const {
        const uint8_t* key = key_.bytes.data();
        const std::size_t length = key_.length;
        for (std::size_t i = 8;; i += 8) {
            const std::size_t from = std::min(i, length - 8);
            const uint64_t x = high_first(entry + from), y = high_first(key + from);
            if (x != y) return x < y ? -1 : 1;
            if (from + 8 >= length) return 0;
        }
    }

    // An entry that reaches the end of the block: bytes past it read as FFh, as the views
    // read them.
    int compare_cut(std::span<const uint8_t> block, uint16_t at) const {
        const ConstBlockBytes bytes(block);
        for (uint16_t i = 0; i < key_.length; ++i) {
            const uint8_t entry_byte = bytes.get(uint16_t(at + i));
            if (entry_byte != key_.bytes[i]) return entry_byte < key_.bytes[i] ? -1 : 1;
        }
        return 0;
    }

    const SearchKey& key_;
    uint64_t mask_;
    uint64_t head_;
};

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
    const KeyOrder order(key);
    const ConstBlockBytes bytes(block);
    const uint16_t step = branch_entry::size(key_length_);
    for (uint16_t at = 0;; at = uint16_t(at + step)) {
        // The entries end before one that is not below the key.
        if (bytes.get(at) == index_byte::kAreaEnd) st_.fail(kernel::ERR_INDEX_READ);
        const int c = order.compare(block, at);
        if (c > 0 || (c == 0 && mode == SEARCH_NOT_BELOW)) return at;
    }
}

SearchResult IndexFile::scan_block(EntrySlot e, const SearchKey& key, SearchMode mode) {
    check_key(key);
    const KeyOrder order(key);
    for (;;) {
        const std::span<const uint8_t> block = data_bytes(st_.rt, e.block_data, kIndexBlockSize);
        const uint8_t first = ConstBlockBytes(block).get(e.offset);
        if (first == index_byte::kAreaEnd) {
            next_leaf_block(kernel::ERR_INDEX_READ);
            e = {buffer_data(), 0};
            continue;
        }
        if (first != index_byte::kFree) {
            const int c = order.compare(block, e.offset);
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
