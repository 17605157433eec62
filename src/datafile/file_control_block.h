#pragma once
// The FileControlBlock: the module's record of one data or index file, laid out by the
// compiler in module data. Fields are declared once below, as offsets with names; the same
// view serves the block in module data and the statement's working copy fcb_work.

#include <cstdint>

#include "kernel/data_record.h"

namespace korvante::datafile {

// fcb_state flags. FCB_AT_END and FCB_OPEN are kept by the run-time; the others are
// compiled into the block and only read.
inline constexpr uint8_t FCB_INDEX = 0x01;
inline constexpr uint8_t FCB_NO_CACHE = 0x02;
inline constexpr uint8_t FCB_AT_END = 0x04;
inline constexpr uint8_t FCB_NO_TABS = 0x08;
inline constexpr uint8_t FCB_OWN_BUFFER = 0x10;
inline constexpr uint8_t FCB_RAW = 0x20;
inline constexpr uint8_t FCB_OPEN = 0x40;
inline constexpr uint8_t FCB_RANDOM = 0x80;

// fcb_kind of a file whose blocks other programs may share.
inline constexpr uint8_t KIND_SHARED = 'S';

// Byte fields: ROW(name, offset). Where data and index files give a byte two meanings,
// both names are listed.
#define KORVANTE_FCB_BYTE_FIELDS(ROW)                                                  \
    ROW(kind, 0x10)                                                                    \
    ROW(path_slot, 0x11) /* bits 0-6: the PathSlot number */                           \
    ROW(template_byte, 0x15)                                                           \
    ROW(state, 0x16)                                                                   \
    ROW(blanks, 0x17)                                                                  \
    ROW(pos, 0x18) /* 0-250 in the current block's data */                            \
    ROW(rec_pos, 0x29)                                                                 \
    ROW(mark_pos, 0x2A)                                                                \
    ROW(buffer_tag, 0x2D) /* with FCB_OWN_BUFFER */                                    \
    ROW(levels, 0x23)     /* index files from here on */                               \
    ROW(area_size, 0x24)                                                               \
    ROW(key_length, 0x25)                                                              \
    ROW(entry_length, 0x26)                                                            \
    ROW(data_slot, 0x29)                                                               \
    ROW(header_byte7, 0x2A)                                                            \
    ROW(entry_pending, 0x31)

// Word fields, little-endian.
#define KORVANTE_FCB_WORD_FIELDS(ROW)                                                  \
    ROW(link, 0x12)                                                                    \
    ROW(extend_block, 0x14)                                                            \
    ROW(count, 0x19)                                                                   \
    ROW(error_addr, 0x1B) /* high byte 0: none */                                      \
    ROW(first_block, 0x1D)                                                             \
    ROW(prev_block, 0x1F)                                                              \
    ROW(cur_block, 0x21)                                                               \
    ROW(next_block, 0x23)                                                              \
    ROW(open_handle, 0x25)                                                             \
    ROW(rec_block, 0x27)                                                               \
    ROW(mark_block, 0x2B) /* 0: no mark */                                             \
    ROW(leaf_next, 0x17)  /* index files from here on */                               \
    ROW(header_block, 0x1F)                                                            \
    ROW(root_block, 0x21)                                                              \
    ROW(data_end, 0x27)                                                                \
    ROW(free_block, 0x2B)                                                              \
    ROW(index_block, 0x2D)                                                             \
    ROW(entry_ptr, 0x2F)

namespace fcb {
#define KORVANTE_FCB_OFFSET(name, offset) inline constexpr uint16_t name = offset;
KORVANTE_FCB_BYTE_FIELDS(KORVANTE_FCB_OFFSET)
KORVANTE_FCB_WORD_FIELDS(KORVANTE_FCB_OFFSET)
#undef KORVANTE_FCB_OFFSET

inline constexpr uint16_t name = 0x00;         // 8 name and 3 extension characters
inline constexpr uint16_t kNameLength = 11;
inline constexpr uint16_t reserved = 0x0B;     // 5 bytes, copied into the FileRequest
inline constexpr uint16_t buffer = 0x2E;       // with FCB_OWN_BUFFER: the file's BlockBuffer
inline constexpr uint16_t root_copy = 0x32;    // index file with FCB_RANDOM: the root block
// An index file's copy of the header block as it lies in the index_buffer: its three block
// numbers, then IndexHeader bytes 0-9 (fcb_levels to fcb_free_block).
inline constexpr uint16_t header_copy = 0x1D;
inline constexpr uint16_t kHeaderCopyLength = 16;
inline constexpr uint16_t kWorkSize = 0x32;    // bytes copied into fcb_work
inline constexpr uint16_t kRequestCopy = 0x11; // bytes of fcb_work copied into the request
inline constexpr uint16_t kDataWriteBack = 0x2D;   // bytes a data file gets back
inline constexpr uint16_t kIndexWriteBack = 0x32;  // bytes an index file gets back
// The bytes LOCK_CONTROL and REWRITE_RECORD save and put back: fcb_blanks to
// fcb_open_handle.
inline constexpr uint16_t kSaved = 0x17;
inline constexpr uint16_t kSavedLength = 16;
}  // namespace fcb

// A view of the block at `address` of the data area.
class FileControlBlock : public kernel::DataRecord {
public:
    FileControlBlock(kernel::Runtime& rt, uint16_t address) : DataRecord(rt, address) {}

    uint16_t own_buffer_address() const { return at(fcb::buffer); }

#define KORVANTE_FCB_BYTE_ACCESS(field, offset)                                        \
    uint8_t field() const { return byte(offset); }                                     \
    void set_##field(uint8_t v) { set_byte(offset, v); }
#define KORVANTE_FCB_WORD_ACCESS(field, offset)                                        \
    uint16_t field() const { return word(offset); }                                    \
    void set_##field(uint16_t v) { set_word(offset, v); }
    KORVANTE_FCB_BYTE_FIELDS(KORVANTE_FCB_BYTE_ACCESS)
    KORVANTE_FCB_WORD_FIELDS(KORVANTE_FCB_WORD_ACCESS)
#undef KORVANTE_FCB_BYTE_ACCESS
#undef KORVANTE_FCB_WORD_ACCESS

    bool has(uint8_t flags) const { return (state() & flags) != 0; }
    void set_flags(uint8_t flags) { set_state(uint8_t(state() | flags)); }
    void clear_flags(uint8_t flags) { set_state(uint8_t(state() & ~flags)); }
    bool is_index() const { return has(FCB_INDEX); }
    bool is_random_data_file() const { return has(FCB_RANDOM) && !has(FCB_INDEX); }
};

}  // namespace korvante::datafile
