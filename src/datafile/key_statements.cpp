#include "datafile/key_statements.h"

#include <algorithm>

#include "datafile/block_buffers.h"
#include "datafile/field_input.h"
#include "datafile/index_search.h"
#include "datafile/index_writes.h"
#include "fileservice/file_area.h"
#include "fileservice/file_request.h"
#include "fileservice/file_service.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "kernel/opcodes.h"
#include "values/var_descriptor.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

// ADD_KEY and DELETE_KEY build their entry in the first half of shared_buffer_a and carry
// a displaced entry through the second half during a shift. An entry never exceeds 128
// bytes, so neither leaves its half.
constexpr uint16_t kEntryWork = fs::area::kSharedBufferA;
constexpr uint16_t kEntrySwap = kEntryWork + index_limits::kMaxEntryLength;
// Passed over in front of the FCB slot of a read part and of APPEND_RECORD's write part.
constexpr uint16_t kBeforeReadSlot = 3, kBeforeWriteSlot = 5;
// fcb_entry_pending of an entry the search stopped at without finding the key, and of the
// end of the index: the next walk delivers it (the end: stays there) instead of the one after.
constexpr uint8_t kPending = 0xFF;

// The data file's FileControlBlock, named by fcb_link; changed in module data directly.
FileControlBlock data_file(FileStatement& st) { return {st.rt, st.work().link()}; }

void skip_operands(FileStatement& st, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) (void)st.fetch_operand();
}

// A key operand whose first byte has been read: a quoted literal or a variable. `length`
// counts all its characters; the key keeps the first `key_length` of them.
struct KeyOperand {
    SearchKey key;
    uint32_t length = 0;
};

KeyOperand key_operand(FileStatement& st, uint8_t first, uint8_t key_length) {
    KeyOperand k;
    auto take = [&](uint8_t b) {
        if (k.length < key_length) k.key.bytes[k.length] = b;
        ++k.length;
    };
    if (first == operand::kQuote) {
        for (uint8_t b = st.fetch_operand(); b != operand::kQuote; b = st.fetch_operand()) take(b);
    } else {
        const values::ResolvedOperand v = st.variable_operand(first);
        const uint16_t kept = std::min<uint16_t>(v.length, key_length);
        if (const uint8_t* text = st.data_run(v.address, kept)) {
            std::copy(text, text + kept, k.key.bytes.begin());
            k.length = v.length;
        } else {
            for (uint16_t i = 0; i < v.length; ++i) take(st.rt.data8(uint16_t(v.address + i)));
        }
    }
    k.key.length = uint8_t(std::min<uint32_t>(k.length, key_length));
    return k;
}

// D stands at the start of the record the entry names.
void load_data_file(FileControlBlock d, const LeafEntry<BlockView>& e) {
    d.set_path_slot(e.path_slot());
    d.clear_flags(FCB_AT_END);
    d.set_blanks(0);
    d.set_pos(e.position());
    d.set_count(0);
    d.set_cur_block(e.block());
    d.set_rec_block(e.block());
    d.set_rec_pos(e.position());
}

// FIND_KEY ------------------------------------------------------------------------------

enum class Found : uint8_t { Entry, Nothing, EndOfIndex };

// The entry's key into the variable, cut to the variable's current length, which then
// becomes that length: stored in the descriptor length_bias bytes on from the variable's.
void receive_key(FileStatement& st, const IndexFile& index, EntrySlot e, uint8_t marker) {
    const values::ResolvedOperand v = st.written_variable_operand(marker);
    const uint8_t n = std::min(index.key_length(), v.length);
    const BlockView block = index.view(e.block_data);
    for (uint8_t i = 0; i < n; ++i)
        st.rt.set_data8(uint16_t(v.address + i), block.get(uint16_t(e.offset + i)));
    const uint16_t bias = st.rt.data16(kernel::cell::kLengthBias);
    values::VarDescriptor(st.rt, uint16_t(st.state.last_descriptor + bias)).set_length(n);
}

// The read part after its 3Ah: on as READ_RECORD of D, whose address goes into the part's
// FCB slot.
kernel::ServiceResult read_part(FileStatement& st) {
    skip_operands(st, kBeforeReadSlot);
    st.write_back();
    st.rt.set_code16(st.operand_position(), st.work().link());
    return st.redispatch(kernel::READ_RECORD);
}

// A read part that does not run, after its 3Ah: passed over up to its closing 2Fh or 3Ah.
kernel::ServiceResult pass_over_read_part(FileStatement& st) {
    skip_operands(st, kBeforeReadSlot + 2 + 1);  // and the FCB slot and the position byte
    for (;;) {
        const uint8_t b = st.fetch_operand();
        if (b == operand::kEnd || b == operand::kLineEnd) break;
        skip_operands(st, 2);
    }
    return st.finish(kStatusNothing);
}

kernel::ServiceResult trailing_operands(FileStatement& st, const IndexFile& index, EntrySlot e,
                                        Found found) {
    uint8_t b = st.fetch_operand();
    if (b > operand::kLineEnd) {  // a variable that receives the key
        if (found == Found::Entry) {
            receive_key(st, index, e, b);
            if (st.fetch_operand() == operand::kEnd) return st.finish(kStatusDone);
            return read_part(st);  // any other byte stands for the 3Ah of a read part
        }
        (void)st.fetch_word();
        if (st.fetch_operand() != operand::kLineEnd) return st.finish(kStatusNothing);
        b = operand::kLineEnd;
    }
    if (b == operand::kLineEnd)
        return found == Found::Nothing ? pass_over_read_part(st) : read_part(st);
    return st.finish(found == Found::Entry ? kStatusDone : kStatusNothing);
}

// The index stands at entry e; D at its record when e is an entry in use.
kernel::ServiceResult deliver(FileStatement& st, IndexFile& index, EntrySlot e, bool equal) {
    index.stand_at(e, equal ? 0x00 : kPending);
    const LeafEntry<BlockView> entry = index.entry(e);
    // A free slot, a deleted entry or the end entry names no record: D stays where it is.
    if (entry.kind() == SlotKind::Key && !entry.deleted()) load_data_file(data_file(st), entry);
    return trailing_operands(st, index, e, equal ? Found::Entry : Found::Nothing);
}

kernel::ServiceResult find_next_entry(FileStatement& st, IndexFile& index) {
    FileControlBlock w = st.work();
    index.bring_block(w.index_block());
    EntrySlot e = index.slot_at(w.entry_ptr());
    if (w.entry_pending() == 0) e = index.next_slot(e);
    w.set_entry_pending(0);
    e = index.walk(e);
    if (index.entry(e).kind() != SlotKind::EndOfIndex) return deliver(st, index, e, true);
    index.stand_at(e, kPending);
    data_file(st).set_flags(FCB_AT_END);
    return trailing_operands(st, index, e, Found::EndOfIndex);
}

// ADD_KEY and DELETE_KEY ------------------------------------------------------------------

BlockView entry_work(kernel::Runtime& rt) {
    return BlockView(data_bytes(rt, kEntryWork, index_limits::kMaxEntryLength));
}
BlockView entry_swap(kernel::Runtime& rt) {
    return BlockView(data_bytes(rt, kEntrySwap, index_limits::kMaxEntryLength));
}

// The common start: the work buffers taken, the header re-read, the key into entry_work.
// Returns false for DELETE_KEY's FFh (the current entry), where no key is read.
bool begin_key_change(FileStatement& st) {
    fs::BlockBuffer(st.rt, fs::area::kSharedBufferA).mark_empty();
    fs::BlockBuffer(st.rt, fs::area::kIndexBuffer).mark_empty();
    {
        IndexFile header(st);
        header.read_block(st.work().header_block(), kernel::ERR_INDEX_READ);
    }
    refresh_header_copy(st);
    const IndexFile index(st);  // refuses a header the file now holds outside the limits

    const uint8_t first = st.fetch_operand();
    if (first == operand::kNone) {
        if (st.is(kernel::ADD_KEY)) st.fail(kernel::ERR_BAD_ITEM);
        return false;
    }
    const uint8_t key_length = index.key_length();
    const KeyOperand k = key_operand(st, first, key_length);
    if (k.length != key_length) st.fail(kernel::ERR_KEY_LENGTH);
    const BlockView work = entry_work(st.rt);
    for (uint8_t i = 0; i < key_length; ++i) work.set(i, k.key.bytes[i]);

    const FileControlBlock d = data_file(st);
    if (!d.has(FCB_OPEN)) st.fail(kernel::ERR_FILE_NOT_OPEN);
    // The entry names D's current record: its path slot byte, block and position.
    LeafEntry<BlockView> entry(work, 0, key_length);
    entry.set_path_slot(d.path_slot());
    entry.set_block(d.rec_block());
    entry.set_position(d.rec_pos());
    return true;
}

SearchKey entry_work_key(FileStatement& st, uint8_t key_length) {
    SearchKey key;
    const BlockView work = entry_work(st.rt);
    for (uint8_t i = 0; i < key_length; ++i) key.bytes[i] = work.get(i);
    key.length = key_length;
    return key;
}

// The entry area of the block in the index_buffer ends at slot p: its FDh, or a slot that
// would not fit the area (a block whose end mark is missing).
bool at_area_end(const IndexFile& index, EntrySlot p) {
    return index.entry(p).kind() == SlotKind::AreaEnd ||
           p.offset + index.entry_length() > index.area_size();
}

// The full block in the index_buffer goes on in the free block F, which takes the entry
// in entry_work; a new free block follows it at the end of the file. Written last gathered
// first, the new free block goes out first, then the header that names it, then F, and
// only then the full block that links to F: each write leaves an index whose free block
// is its last block and whose every link names a whole block.
void new_overflow_block(FileStatement& st, IndexFile& index, IndexWrites& writes) {
    FileControlBlock w = st.work();
    const uint16_t free_block = w.free_block();
    index.leaf().set_link_word(free_block);
    writes.gather_buffer();

    std::array<uint8_t, kIndexBlockSize> overflow;
    const BlockView block(overflow);
    LeafBlock<BlockView>(block).format(index.area_size());
    const BlockView work = entry_work(st.rt);
    for (uint8_t i = 0; i < index.entry_length(); ++i) block.set(i, work.get(i));
    writes.gather(free_block, overflow);

    const uint16_t new_free_block = uint16_t(free_block + 1);
    if (new_free_block == 0) st.fail(kernel::ERR_INDEX_UPDATE);  // no block number is left
    index.read_block(w.header_block(), kernel::ERR_INDEX_READ);
    IndexHeader<BlockView>(index.view(index.buffer_data())).set_free_block(new_free_block);
    refresh_header_copy(st);
    writes.gather_buffer(IndexWrites::Part::Apart);

    std::array<uint8_t, kIndexBlockSize> free{};
    mark_free_block(BlockView(free));
    writes.gather(new_free_block, free);
}

kernel::ServiceResult delete_current_entry(FileStatement& st) {
    IndexFile index(st);
    const FileControlBlock w = st.work();
    index.bring_block(w.index_block());
    const EntrySlot e = index.slot_at(w.entry_ptr());
    // Only a slot of the entry area that holds a key is marked; anything else (the end of
    // the index, a free slot, a place no entry begins at) has no entry to delete.
    const bool on_slot = e.offset % index.entry_length() == 0 &&
                         e.offset + index.entry_length() <= index.area_size();
    if (!on_slot || index.entry(e).kind() != SlotKind::Key) return st.finish(kStatusNothing);
    index.entry(e).mark_deleted();
    index.write_block();
    return st.finish(kStatusDone);
}

}  // namespace

kernel::ServiceResult find_key(FileStatement& st) {
    IndexFile index(st);
    index.keep_position_trail();
    const uint8_t first = st.fetch_operand();
    if (first == operand::kNone) return find_next_entry(st, index);
    const SearchKey key = key_operand(st, first, index.key_length()).key;
    SearchResult r = index.search_index(key, SEARCH_NOT_BELOW);
    while (r.equal && index.entry(r.entry).deleted())
        r = index.scan_block(index.next_slot(r.entry), key, SEARCH_NOT_BELOW);
    return deliver(st, index, r.entry, r.equal);
}

kernel::ServiceResult add_key(FileStatement& st) {
    begin_key_change(st);
    IndexFile index(st);
    const uint8_t length = index.entry_length();
    EntrySlot p = index.search_index(entry_work_key(st, index.key_length()), SEARCH_ABOVE).entry;
    const BlockView work = entry_work(st.rt), swap = entry_swap(st.rt);
    // The blocks of the shift, from the leaf block the key goes into along its chain, are
    // written from the last back to the first: an entry carried into the next block is
    // there on the disk before the block it left is written without it.
    IndexWrites writes(index);
    for (;;) {
        if (at_area_end(index, p)) {
            if (!index.leaf().has_overflow()) {
                new_overflow_block(st, index, writes);
                writes.write_last_gathered_first();
                return st.finish(kStatusDone);
            }
            writes.gather_buffer();
            index.follow_link(kernel::ERR_INDEX_UPDATE);
            p = {index.buffer_data(), 0};
            continue;
        }
        // The entry at p moves out for the one in entry_work, and is the one to insert next.
        const BlockView block = index.view(p.block_data);
        for (uint8_t i = 0; i < length; ++i) {
            swap.set(i, block.get(uint16_t(p.offset + i)));
            block.set(uint16_t(p.offset + i), work.get(i));
            work.set(i, swap.get(i));
        }
        p = index.next_slot(p);
        // A free slot or a deleted entry took it: nothing more to carry.
        if (swap.get(uint16_t(length - 1)) == index_byte::kDeleted) {
            writes.gather_buffer();
            writes.write_last_gathered_first();
            return st.finish(kStatusDone);
        }
    }
}

kernel::ServiceResult delete_key(FileStatement& st) {
    if (!begin_key_change(st)) return delete_current_entry(st);
    IndexFile index(st);
    const uint8_t key_length = index.key_length();
    const SearchKey key = entry_work_key(st, key_length);
    const BlockView work = entry_work(st.rt);
    SearchResult r = index.search_index(key, SEARCH_NOT_BELOW);
    while (r.equal) {
        // The entry of D's record: the same path slot byte, block and position.
        const BlockView block = index.view(r.entry.block_data);
        bool same_record = true;
        for (uint16_t i = key_length; i < index.entry_length(); ++i)
            same_record = same_record && block.get(uint16_t(r.entry.offset + i)) == work.get(i);
        if (same_record) {
            index.entry(r.entry).mark_deleted();
            index.write_block();
            return st.finish(kStatusDone);
        }
        r = index.scan_block(index.next_slot(r.entry), key, SEARCH_NOT_BELOW);
    }
    return st.finish(kStatusNothing);
}

kernel::ServiceResult append_record(FileStatement& st) {
    FileControlBlock w = st.work();
    skip_operands(st, kBeforeWriteSlot);
    const uint16_t d_address = w.link();
    st.rt.set_code16(st.operand_position(), d_address);
    FileControlBlock d = data_file(st);
    if (d.is_random_data_file()) st.fail(kernel::ERR_RANDOM_DATA_FILE);
    if (d.has(FCB_OWN_BUFFER)) st.use_buffer(d.own_buffer_address());

    // The data file's name in the request while its blocks are read; the index file's
    // afterwards.
    fs::FileRequest req = st.request();
    std::array<uint8_t, fcb::kRequestCopy - 1> index_name{};
    for (uint16_t i = 0; i < index_name.size(); ++i) {
        index_name[i] = req.byte(i);
        req.set_byte(i, d.byte(i));
    }
    auto put_index_name_back = [&] {
        for (uint16_t i = 0; i < index_name.size(); ++i) req.set_byte(i, index_name[i]);
    };
    d.set_path_slot(w.data_slot());
    req.set_path_slot(w.data_slot() & index_limits::kPathSlotMask);
    fs::BlockBuffer buf = st.buffer();
    record_holding(st, buf);

    // The end mark, from the block the header names on. A text file made elsewhere that
    // ends without one ends where its bytes end, as READ_RECORD finds it, if that is
    // inside its last block.
    req.set_block(w.data_end());
    req.set_command(fs::FCMD_READ_BLOCK);
    uint16_t mark = fs::kBlockSize;
    while (mark == fs::kBlockSize) {
        if (st.send_request() != 0x00) {
            buf.mark_empty();  // it may hold part of a block
            put_index_name_back();
            st.fail(kernel::ERR_DATA_READ);
        }
        const uint16_t bytes = fs::file_service_state(st.rt).read_bytes;
        note_file_bytes(st, buf, bytes);
        // The record is written into this copy of the block: none other may outlive it.
        empty_other_copy(st);
        for (uint16_t i = 0; i < fs::kBlockSize && mark == fs::kBlockSize; ++i)
            if (buf.data(i) == kEndMark) mark = i;
        if (mark == fs::kBlockSize && bytes < fs::kBlockSize && reads_as_text(d)) mark = bytes;
        req.set_command(fs::FCMD_READ_NEXT);
    }
    put_index_name_back();
    d.set_blanks(0);
    d.set_pos(uint8_t(mark));
    d.set_count(0);
    const uint16_t end_block = buf.cur_block();
    d.set_cur_block(end_block);

    if (end_block != w.data_end()) {
        // The end mark has moved on: the header names its block from now on.
        w.set_data_end(end_block);
        req.set_path_slot(w.path_slot() & index_limits::kPathSlotMask);
        IndexFile index(st);
        index.read_block(w.header_block(), kernel::ERR_INDEX_READ);
        IndexHeader<BlockView>(index.view(index.buffer_data())).set_data_end(end_block);
        index.write_block();
        refresh_header_copy(st);
    }
    st.write_back();
    return st.redispatch(kernel::WRITE_RECORD);
}

}  // namespace korvante::datafile
