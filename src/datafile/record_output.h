#pragma once
// Putting the characters of a record into the file's block: runs of blanks compressed
// into TABs in text files, and the writing moving on from block to block.

#include <cstdint>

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

    uint16_t count() const { return at_.count; }
    uint8_t pos() const { return at_.pos; }
    void set_pos(uint8_t pos) { at_.pos = pos; }
    // The byte of the block at the position.
    uint8_t byte_at_pos() const;

    void sync();

private:
    // The position and the block's data as host memory (null where the buffer wraps round
    // the segment), passed by value through the character loop so that it stays in
    // registers.
    struct At {
        uint8_t* data;
        uint8_t pos;
        uint8_t blanks;
        uint16_t count;
    };
    At put(At at, uint8_t c);
    // Stores b at fcb_pos. At the block's last byte a sequential file writes the block and
    // goes on at the start of the following one; a random file stays there, so that
    // further bytes replace the last.
    At store_byte(At at, uint8_t b) {
        if (at.data != nullptr && at.pos < kLastByte) {
            at.data[at.pos++] = b;
            return at;
        }
        return store_at_edge(at, b);
    }
    At store_at_edge(At at, uint8_t b);
    At load() const;

    static constexpr uint8_t kLastByte = 249;

    FileStatement& st_;
    FileControlBlock work_;
    bool compress_ = false;
    bool random_ = false;
    At at_{};
};

}  // namespace korvante::datafile
