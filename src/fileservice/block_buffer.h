#pragma once
// A BlockBuffer in emulated memory: three block numbers, then one block of a file. Its
// buffer_tag byte stands in front of it; the file service never touches the tag, the
// data-file statements keep it.

#include <cstdint>

#include "kernel/data_record.h"

namespace korvante::fileservice {

// Files are read and written in blocks of this many bytes; block n (from 1) starts at file
// offset (n - 1) x kBlockSize.
inline constexpr uint16_t kBlockSize = 250;
inline constexpr uint16_t kBufferSize = 256;  // the three words and the block
inline constexpr uint16_t kNoBlock = 0xFFFF;  // prev_block: none; next_block: end of file
inline constexpr uint8_t kEmptyTag = 0xFF;    // buffer_tag: the buffer holds no block

namespace buffer {
inline constexpr int16_t kTag = -1;
inline constexpr uint16_t kPrevBlock = 0;
inline constexpr uint16_t kCurBlock = 2;
inline constexpr uint16_t kNextBlock = 4;
inline constexpr uint16_t kData = 6;
}  // namespace buffer

// A view of the buffer whose prev_block word lies at `address` of the data area.
class BlockBuffer : public kernel::DataRecord {
public:
    BlockBuffer(kernel::Runtime& rt, uint16_t address) : DataRecord(rt, address) {}

    uint16_t data_address() const { return at(buffer::kData); }
    // The end of the buffer as req_buffer_end names it.
    uint16_t end_address() const { return at(kBufferSize); }

    uint8_t tag() const { return byte(buffer::kTag); }
    void set_tag(uint8_t tag) { set_byte(buffer::kTag, tag); }
    void mark_empty() { set_tag(kEmptyTag); }

    uint16_t prev_block() const { return word(buffer::kPrevBlock); }
    uint16_t cur_block() const { return word(buffer::kCurBlock); }
    uint16_t next_block() const { return word(buffer::kNextBlock); }
    void set_prev_block(uint16_t n) { set_word(buffer::kPrevBlock, n); }
    void set_cur_block(uint16_t n) { set_word(buffer::kCurBlock, n); }
    void set_next_block(uint16_t n) { set_word(buffer::kNextBlock, n); }

    // Byte i (0-249) of the block.
    uint8_t data(uint16_t i) const { return byte(buffer::kData + i); }
    void set_data(uint16_t i, uint8_t b) { set_byte(buffer::kData + i, b); }
    void clear_data() { fill(buffer::kData, kBlockSize, 0x00); }
};

}  // namespace korvante::fileservice
