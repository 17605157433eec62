#pragma once
// Putting the characters of a record into the file's block: runs of blanks compressed
// into TABs in text files, and the writing moving on from block to block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "datafile/file_control_block.h"
#include "datafile/file_statement.h"

namespace korvante::datafile {

// The output of a write statement. Its position (fcb_pos, fcb_blanks, fcb_count) is kept
// at hand while the statement puts its characters, and written into fcb_work by sync()
// and whenever the block moves on.
class RecordOutput {
public:
    explicit RecordOutput(FileStatement& st);

    // Characters of a record, each counted in fcb_count first and then put.
    void put_text(const uint8_t* text, std::size_t length);
    void count_and_put(uint8_t c) { put_text(&c, 1); }
    // One character, counted already (a line end, the end mark). In a text file with
    // blank compression a blank is held back in fcb_blanks until it brings the column to
    // a multiple of 8 (then the blanks held become one TAB) or another character follows
    // (then they are stored as blanks first). A line feed ends the record.
    void put_char(uint8_t c);

    uint16_t count() const { return encoder_.count; }
    uint8_t pos() const { return pos_; }
    void set_pos(uint8_t pos) { pos_ = pos; }
    // The byte of the block at the position.
    uint8_t byte_at_pos() const;

    void sync();
    // The end of a write statement: its last block written, then the block it began in if
    // the record crossed into a following one. That block holds the end mark the file had
    // on the disk, so each write leaves the file ending in a mark: the blocks after it
    // hold nothing of the text until it is written.
    void write_blocks();
    // REWRITE_RECORD: the record changes in place, and a record that crosses into the
    // following block is one change of two blocks that no order makes safe: both go out
    // together, through the journal (fileservice/change_journal.h).
    void change_in_place() { in_place_ = true; }

private:
    // Blank compression: what a character puts into the file, given fcb_blanks and
    // fcb_count. A statement's loop works on a copy of it, so that it stays in registers.
    struct Encoder {
        bool compress = false;
        bool random = false;
        uint8_t blanks = 0;
        uint16_t count = 0;
        bool record_begun = false;  // a line feed was put: fcb_open_handle is to be cleared
        // Puts the character `c`, counted already, from `out` on; returns the end of what
        // it put.
        uint8_t* put(uint8_t c, uint8_t* out);
    };
    // The most bytes one character can put: the blanks held back (at most FFh in a damaged
    // block) and itself.
    static constexpr std::size_t kMostBytesOfOne = 256;
    // Stores the bytes at fcb_pos on. At the block's last byte a sequential file writes the
    // block and goes on at the start of the following one; a random file stays there, so
    // that further bytes replace the last.
    void store(const uint8_t* bytes, std::size_t count);
    void store_at_edge(uint8_t b);
    // The block's data as host memory (null where the buffer wraps round the segment).
    void load_block();
    // Whether the text lies where storing the record writes: in the block, or in the
    // request, fcb_work and the buffers.
    bool lies_where_stored(const uint8_t* text, std::size_t length);

    static constexpr uint8_t kLastByte = 249;

    // The block the statement began in, kept back once the record crossed out of it.
    struct HeldBlock {
        uint16_t block = 0;
        std::array<uint8_t, 250> data{};
    };
    void hold_block();
    void write_held_block();

    FileStatement& st_;
    FileControlBlock work_;
    Encoder encoder_;
    uint8_t* data_ = nullptr;
    uint8_t pos_ = 0;
    std::optional<HeldBlock> held_;
    bool may_hold_ = true;  // only the block the statement began in is held
    bool in_place_ = false;
    void write_both_together();
};

}  // namespace korvante::datafile
