#include "datafile/index_search.h"

#include "datafile/block_buffers.h"
#include "fileservice/file_request.h"
#include "kernel/errors.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

// A file has at most FFFFh blocks, and a sound statement reads each at most once, besides
// the header twice: more reads than that go round a loop of link words.
constexpr uint32_t kMostReads = 0xFFFF + 4;

}  // namespace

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

int IndexFile::compare(BlockView block, uint16_t at, const SearchKey& key) const {
    for (uint16_t i = 0; i < key.length; ++i) {
        const uint8_t entry_byte = block.get(uint16_t(at + i));
        if (entry_byte != key.bytes[i]) return entry_byte < key.bytes[i] ? -1 : 1;
    }
    return 0;
}

void IndexFile::read_block(uint16_t block, uint8_t error) {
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
}

void IndexFile::write_block() {
    st_.request().set_command(fs::FCMD_WRITE_BLOCK);
    if (st_.send_request() != 0x00) st_.fail(kernel::ERR_INDEX_UPDATE);
}

void IndexFile::stand_at(EntrySlot e, uint8_t pending) {
    FileControlBlock w = st_.work();
    fs::BlockBuffer buf = buffer();
    w.set_entry_ptr(e.address());
    w.set_index_block(buf.cur_block());
    w.set_entry_pending(pending);
    record_holding(st_, buf);
}

void IndexFile::next_leaf_block(uint8_t error) {
    const LeafBlock<BlockView> block = leaf();
    if (block.has_overflow()) {
        read_block(block.link_word(), error);
        return;
    }
    FileControlBlock w = st_.work();
    read_block(w.leaf_next(), error);
    w.set_leaf_next(buffer().next_block());
}

SearchResult IndexFile::search_index(const SearchKey& key, SearchMode mode) {
    FileControlBlock w = st_.work();
    uint8_t level = levels_;
    uint16_t block_data = buffer_data();
    if (w.has(FCB_RANDOM)) {
        block_data = uint16_t(st_.state.fcb_address + fcb::root_copy);
    } else {
        read_block(w.root_block(), kernel::ERR_INDEX_READ);
        w.set_leaf_next(buffer().next_block());
    }
    for (;;) {
        const SearchResult reached = scan_block({block_data, 0}, key, mode, level);
        if (level == 0) return reached;
        --level;
        const BranchEntry<BlockView> branch(view(block_data), reached.entry.offset, key_length_);
        read_block(branch.child(), kernel::ERR_INDEX_READ);
        w.set_leaf_next(buffer().next_block());
        block_data = buffer_data();
    }
}

SearchResult IndexFile::scan_block(EntrySlot e, const SearchKey& key, SearchMode mode,
                                   uint8_t level) {
    if (key.length == 0 || !key_can_start_with(key.bytes[0])) st_.fail(kernel::ERR_KEY_LENGTH);
    const uint16_t step = level > 0 ? branch_entry::size(key_length_) : entry_length_;
    for (;;) {
        const BlockView block = view(e.block_data);
        const uint8_t first = block.get(e.offset);
        if (first == index_byte::kAreaEnd) {
            if (level > 0) st_.fail(kernel::ERR_INDEX_READ);  // a branch block ends before the key
            next_leaf_block(kernel::ERR_INDEX_READ);
            e = {buffer_data(), 0};
            continue;
        }
        if (level == 0 && first == index_byte::kFree) {
            e.offset = uint16_t(e.offset + step);
            continue;
        }
        const int c = compare(block, e.offset, key);
        if (c > 0) return {e, false};
        if (c == 0 && mode == SEARCH_NOT_BELOW) return {e, true};
        e.offset = uint16_t(e.offset + step);
    }
}

EntrySlot IndexFile::walk(EntrySlot e) {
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
