#pragma once
// Putting the characters of a record into the file's block: runs of blanks compressed
// into TABs in text files, and the writing moving on from block to block.

#include <cstdint>

#include "datafile/file_statement.h"

namespace korvante::datafile {

// One character of a record, counted in fcb_count before the call. In a text file with
// blank compression a blank is held back in fcb_blanks until it brings the column to a
// multiple of 8 (then the blanks held become one TAB) or another character follows (then
// they are stored as blanks first). A line feed ends the record.
void put_char(FileStatement& st, uint8_t c);

// Stores b at fcb_pos. At the block's last byte a sequential file writes the block and
// goes on at the start of the following one; a random file stays there, so that further
// bytes replace the last.
void store_byte(FileStatement& st, uint8_t b);

}  // namespace korvante::datafile
