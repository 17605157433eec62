#pragma once
// The index file's format, declared once: the header block, branch and leaf blocks with
// their entries, the link word of a leaf block and the free block. The index tool and the
// key statements read and write the same bytes through these names.
//
// Every view works on the 250 data bytes of one block through a byte accessor: a small
// value type with `uint8_t get(uint16_t) const` and `void set(uint16_t, uint8_t)`, whose
// offsets count from data byte 0 of the block. `BlockBytes` serves a span of host memory
// (the key statements' view of a block in place in the emulated memory array, cut where
// the segment ends), `SegmentBytes` a block reached through 16-bit offsets that wrap (any
// object with `data8` and `set_data8`, such as the run-time). Both keep every access
// inside the block: a read beyond byte 249 gives FFh, the end of the index, which ends
// every scan and walk, and a write beyond it is dropped. So no damaged header value can
// make a view touch memory outside its block.
//
// Nothing here depends on the run-time.

#include <cstdint>
#include <span>

namespace korvante::datafile {

inline constexpr uint16_t kIndexBlockSize = 250;  // data bytes of a block, as for data files

// Fixed block numbers (blocks count from 1; block n lies at file offset (n - 1) * 250).
namespace index_block {
inline constexpr uint16_t kHeader = 1;
// The root: a branch block, or the only leaf block when there is no branch level.
inline constexpr uint16_t kRoot = 2;
inline constexpr uint16_t kSmallest = 3;  // header, root and free block
}  // namespace index_block

// Byte values with a meaning of their own. At the start of an entry slot a byte below
// kAreaEnd begins a key.
namespace index_byte {
inline constexpr uint8_t kAreaEnd = 0xFD;       // ends a leaf's entry area or a branch's entries
inline constexpr uint8_t kFree = 0xFE;          // a free slot's bytes; the free block's first byte
inline constexpr uint8_t kEndOfIndex = 0xFF;    // begins the entry that ends every walk
inline constexpr uint8_t kFill = 0xFF;          // leaf bytes after the area end (link word aside)
inline constexpr uint8_t kHighKey = 0xFF;       // key bytes of the last entry of a branch block
inline constexpr uint8_t kFirstDeleted = 0xFA;  // a position byte from here up: deleted
inline constexpr uint8_t kDeleted = 0xFE;       // the position byte a delete writes
}  // namespace index_byte

namespace index_limits {
inline constexpr uint8_t kEntryOverhead = 4;  // path slot byte, block word, position byte
inline constexpr uint8_t kMinKeyLength = 1;
inline constexpr uint8_t kMaxEntryLength = 128;  // one entry must fit each half of the work buffer
inline constexpr uint8_t kMaxKeyLength = kMaxEntryLength - kEntryOverhead;
inline constexpr uint8_t kMaxAreaSize = 247;  // the area end mark stays in front of the link word
inline constexpr uint8_t kPathSlots = 23;     // a path slot byte names slot (byte AND 7Fh)
inline constexpr uint8_t kPathSlotMask = 0x7F;
}  // namespace index_limits

// IndexHeader: data bytes 0-10 of block 1. Words are little-endian.
namespace index_header {
inline constexpr uint16_t kLevels = 0;    // branch levels above the leaf level
inline constexpr uint16_t kAreaSize = 1;  // bytes of a leaf's entry area
inline constexpr uint16_t kKeyLength = 2;
inline constexpr uint16_t kEntryLength = 3;    // key length + 4
inline constexpr uint16_t kDataEnd = 4;        // word: data-file block holding the end mark
inline constexpr uint16_t kDataSlot = 6;       // path slot byte of the data file
inline constexpr uint16_t kHeaderByte7 = 7;    // carried, never interpreted
inline constexpr uint16_t kFreeBlock = 8;      // word: the free block, the last of the file
inline constexpr uint16_t kOpenDataSlot = 10;  // path slot byte of the data file as opened
inline constexpr uint16_t kSize = 11;
}  // namespace index_header

// LeafEntry: the key, then three fields whose offsets follow from the key length.
namespace leaf_entry {
constexpr uint16_t path_slot(uint8_t key_length) { return key_length; }
constexpr uint16_t block(uint8_t key_length) { return uint16_t(key_length + 1); }  // word
constexpr uint16_t position(uint8_t key_length) { return uint16_t(key_length + 3); }
constexpr uint16_t size(uint8_t key_length) {
    return uint16_t(key_length + index_limits::kEntryOverhead);
}
}  // namespace leaf_entry

// BranchEntry: the key, then the child block's number.
namespace branch_entry {
constexpr uint16_t child(uint8_t key_length) { return key_length; }  // word
constexpr uint16_t size(uint8_t key_length) { return uint16_t(key_length + 2); }
}  // namespace branch_entry

// Leaf and overflow blocks: the entry area from byte 0, the area end mark, fill, and the
// link word to the overflow block that continues this one.
namespace leaf_block {
inline constexpr uint16_t kLinkWord = 248;
inline constexpr uint16_t kNoLink = 0xFFFF;
}  // namespace leaf_block

// Entries a branch block can hold in front of its end mark.
constexpr uint16_t branch_capacity(uint8_t key_length) {
    return uint16_t((kIndexBlockSize - 1) / branch_entry::size(key_length));
}

// What the first byte of an entry slot says.
enum class SlotKind : uint8_t { Key, AreaEnd, Free, EndOfIndex };

constexpr SlotKind slot_kind(uint8_t first_byte) {
    switch (first_byte) {
        case index_byte::kAreaEnd: return SlotKind::AreaEnd;
        case index_byte::kFree: return SlotKind::Free;
        case index_byte::kEndOfIndex: return SlotKind::EndOfIndex;
        default: return SlotKind::Key;
    }
}

// A key may not begin with a byte that has a meaning at the start of a slot.
constexpr bool key_can_start_with(uint8_t first_byte) { return first_byte < index_byte::kAreaEnd; }

// The header values outside which a file is no index: a statement working from them could
// write beyond a block or beyond one entry's room in the work buffer. An area that is not
// a whole number of entries is refused too: its last, partial slot would begin with FEh
// like a free slot, and the insert shift would carry an entry over the area end mark.
enum class HeaderFault : uint8_t {
    None,
    KeyLengthZero,
    EntryLengthNotKeyPlus4,
    EntryLengthAbove128,
    AreaAbove247,
    AreaBelowOneEntry,
    AreaNotWholeEntries,
};

constexpr HeaderFault header_limits_fault(uint8_t area_size, uint8_t key_length,
                                          uint8_t entry_length) {
    if (key_length < index_limits::kMinKeyLength) return HeaderFault::KeyLengthZero;
    if (entry_length != leaf_entry::size(key_length)) return HeaderFault::EntryLengthNotKeyPlus4;
    if (entry_length > index_limits::kMaxEntryLength) return HeaderFault::EntryLengthAbove128;
    if (area_size > index_limits::kMaxAreaSize) return HeaderFault::AreaAbove247;
    if (area_size < entry_length) return HeaderFault::AreaBelowOneEntry;
    if (area_size % entry_length != 0) return HeaderFault::AreaNotWholeEntries;
    return HeaderFault::None;
}

// The largest entry area for entries of this length.
constexpr uint8_t largest_area(uint8_t entry_length) {
    return uint8_t(index_limits::kMaxAreaSize / entry_length * entry_length);
}

// Byte accessors ------------------------------------------------------------------------

// A block in host memory. The span may be shorter than a block (reads beyond it give FFh).
class BlockBytes {
public:
    explicit BlockBytes(std::span<uint8_t> bytes) : bytes_(bytes) {}
    uint8_t get(uint16_t at) const { return at < limit() ? bytes_[at] : index_byte::kEndOfIndex; }
    void set(uint16_t at, uint8_t value) const {
        if (at < limit()) bytes_[at] = value;
    }

private:
    uint16_t limit() const {
        return bytes_.size() < kIndexBlockSize ? uint16_t(bytes_.size()) : kIndexBlockSize;
    }
    std::span<uint8_t> bytes_;
};

// A read-only block in host memory: views over it offer their getters only.
class ConstBlockBytes {
public:
    explicit ConstBlockBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint8_t get(uint16_t at) const {
        return at < bytes_.size() && at < kIndexBlockSize ? bytes_[at] : index_byte::kEndOfIndex;
    }

private:
    std::span<const uint8_t> bytes_;
};

// A block whose data bytes start at `base` in a 16-bit addressed segment of emulated
// memory. Memory is anything with data8(uint16_t) and set_data8(uint16_t, uint8_t).
template <class Memory>
class SegmentBytes {
public:
    SegmentBytes(Memory& memory, uint16_t base) : memory_(&memory), base_(base) {}
    uint8_t get(uint16_t at) const {
        return at < kIndexBlockSize ? memory_->data8(uint16_t(base_ + at))
                                    : index_byte::kEndOfIndex;
    }
    void set(uint16_t at, uint8_t value) const {
        if (at < kIndexBlockSize) memory_->set_data8(uint16_t(base_ + at), value);
    }

private:
    Memory* memory_;
    uint16_t base_;
};

template <class Bytes>
uint16_t get_word(const Bytes& bytes, uint16_t at) {
    return uint16_t(bytes.get(at) | (bytes.get(uint16_t(at + 1)) << 8));
}

template <class Bytes>
void set_word(const Bytes& bytes, uint16_t at, uint16_t value) {
    bytes.set(at, uint8_t(value));
    bytes.set(uint16_t(at + 1), uint8_t(value >> 8));
}

// Views --------------------------------------------------------------------------------

template <class Bytes>
class IndexHeader {
public:
    explicit IndexHeader(Bytes bytes) : bytes_(bytes) {}

    uint8_t levels() const { return bytes_.get(index_header::kLevels); }
    uint8_t area_size() const { return bytes_.get(index_header::kAreaSize); }
    uint8_t key_length() const { return bytes_.get(index_header::kKeyLength); }
    uint8_t entry_length() const { return bytes_.get(index_header::kEntryLength); }
    uint16_t data_end() const { return get_word(bytes_, index_header::kDataEnd); }
    uint8_t data_slot() const { return bytes_.get(index_header::kDataSlot); }
    uint8_t header_byte7() const { return bytes_.get(index_header::kHeaderByte7); }
    uint16_t free_block() const { return get_word(bytes_, index_header::kFreeBlock); }
    uint8_t open_data_slot() const { return bytes_.get(index_header::kOpenDataSlot); }

    void set_levels(uint8_t v) const { bytes_.set(index_header::kLevels, v); }
    void set_area_size(uint8_t v) const { bytes_.set(index_header::kAreaSize, v); }
    void set_key_length(uint8_t v) const { bytes_.set(index_header::kKeyLength, v); }
    void set_entry_length(uint8_t v) const { bytes_.set(index_header::kEntryLength, v); }
    void set_data_end(uint16_t v) const { set_word(bytes_, index_header::kDataEnd, v); }
    void set_data_slot(uint8_t v) const { bytes_.set(index_header::kDataSlot, v); }
    void set_header_byte7(uint8_t v) const { bytes_.set(index_header::kHeaderByte7, v); }
    void set_free_block(uint16_t v) const { set_word(bytes_, index_header::kFreeBlock, v); }
    void set_open_data_slot(uint8_t v) const { bytes_.set(index_header::kOpenDataSlot, v); }

    HeaderFault limits_fault() const {
        return header_limits_fault(area_size(), key_length(), entry_length());
    }

private:
    Bytes bytes_;
};

// What leaf and branch entries share: a key at byte `at` of the block, then their fields.
template <class Bytes>
class KeyedEntry {
public:
    KeyedEntry(Bytes bytes, uint16_t at, uint8_t key_length)
        : bytes_(bytes), at_(at), key_length_(key_length) {}

    uint16_t offset() const { return at_; }
    uint8_t key_byte(uint8_t i) const { return bytes_.get(field(i)); }
    void set_key_byte(uint8_t i, uint8_t v) const { bytes_.set(field(i), v); }

protected:
    uint16_t field(uint16_t offset) const { return uint16_t(at_ + offset); }

    Bytes bytes_;
    uint16_t at_;
    uint8_t key_length_;
};

// One entry of a leaf block.
template <class Bytes>
class LeafEntry : public KeyedEntry<Bytes> {
    using Base = KeyedEntry<Bytes>;
    using Base::bytes_;
    using Base::field;
    using Base::key_length_;

public:
    LeafEntry(Bytes bytes, uint16_t at, uint8_t key_length) : Base(bytes, at, key_length) {}

    uint16_t size() const { return leaf_entry::size(key_length_); }
    SlotKind kind() const { return slot_kind(bytes_.get(this->at_)); }
    uint8_t path_slot() const { return bytes_.get(field(leaf_entry::path_slot(key_length_))); }
    uint16_t block() const { return get_word(bytes_, field(leaf_entry::block(key_length_))); }
    uint8_t position() const { return bytes_.get(field(leaf_entry::position(key_length_))); }
    bool deleted() const { return position() >= index_byte::kFirstDeleted; }

    void set_path_slot(uint8_t v) const {
        bytes_.set(field(leaf_entry::path_slot(key_length_)), v);
    }
    void set_block(uint16_t v) const { set_word(bytes_, field(leaf_entry::block(key_length_)), v); }
    void set_position(uint8_t v) const { bytes_.set(field(leaf_entry::position(key_length_)), v); }
    void mark_deleted() const { set_position(index_byte::kDeleted); }
};

// One entry of a branch block.
template <class Bytes>
class BranchEntry : public KeyedEntry<Bytes> {
    using Base = KeyedEntry<Bytes>;
    using Base::bytes_;
    using Base::field;
    using Base::key_length_;

public:
    BranchEntry(Bytes bytes, uint16_t at, uint8_t key_length) : Base(bytes, at, key_length) {}

    uint16_t size() const { return branch_entry::size(key_length_); }
    uint16_t child() const { return get_word(bytes_, field(branch_entry::child(key_length_))); }
    void set_child(uint16_t v) const {
        set_word(bytes_, field(branch_entry::child(key_length_)), v);
    }
};

// A leaf block or an overflow block.
template <class Bytes>
class LeafBlock {
public:
    explicit LeafBlock(Bytes bytes) : bytes_(bytes) {}

    uint16_t link_word() const { return get_word(bytes_, leaf_block::kLinkWord); }
    void set_link_word(uint16_t block) const { set_word(bytes_, leaf_block::kLinkWord, block); }
    bool has_overflow() const { return link_word() != leaf_block::kNoLink; }
    LeafEntry<Bytes> entry(uint16_t at, uint8_t key_length) const {
        return LeafEntry<Bytes>(bytes_, at, key_length);
    }

    // An empty block: area_size bytes of free slots, the area end mark, fill, no link.
    void format(uint8_t area_size) const {
        for (uint16_t i = 0; i < kIndexBlockSize; ++i)
            bytes_.set(i, i < area_size ? index_byte::kFree : index_byte::kFill);
        bytes_.set(area_size, index_byte::kAreaEnd);
    }

private:
    Bytes bytes_;
};

// The free block's mark; the rest of its bytes mean nothing.
template <class Bytes>
void mark_free_block(const Bytes& bytes) {
    bytes.set(0, index_byte::kFree);
}

template <class Bytes>
bool is_free_block(const Bytes& bytes) {
    return bytes.get(0) == index_byte::kFree;
}

}  // namespace korvante::datafile
