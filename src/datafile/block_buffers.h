#pragma once
// The block buffers of the data files and the moves between blocks: two shared buffers
// that all data files use in turn, one for index files, and a file's own buffer inside its
// FileControlBlock. Each buffer records which block of which file it holds (buffer_tag:
// the path slot, buffer_ident: the file's identity, cur_block: the block), so that
// consecutive statements on a file, and two files used in turn, find their blocks without
// a read.

#include <cstdint>

#include "datafile/file_statement.h"
#include "fileservice/block_buffer.h"
#include "machine/memory.h"

namespace korvante::datafile {

// The buffers as the run-time starts: all empty.
void write_file_buffers_image(machine::Memory& memory);

// The identity of the request's file: its first 13 bytes.
FileIdentity request_identity(FileStatement& st);
// Whether `buffer` holds block `block` of the request's file: its tag is req_path_slot,
// its identity the request's first 13 bytes, its cur_block the block.
bool holds_block(FileStatement& st, const fileservice::BlockBuffer& buffer, uint16_t block);
// Records `buffer` as holding blocks of the request's file.
void record_holding(FileStatement& st, fileservice::BlockBuffer& buffer);
bool is_shared_buffer(uint16_t address);
uint16_t other_shared_buffer(uint16_t address);
// The other shared buffer, when it holds the block the statement's buffer holds, is
// marked empty: no second copy of a block outlives a change to it.
void empty_other_copy(FileStatement& st);

// Whether the file's bytes are text: a sequential data file not read raw.
bool reads_as_text(const FileControlBlock& w);

// Whether the statement's file is of kind "S" and the run-time serves such files to
// several sessions (--shared-files, fileservice/shared_files.h).
bool served_shared(FileStatement& st);
// How many bytes of the block in `buffer` are the file's (kBlockSize unless the block ends
// the file early), and noting it when a block comes in.
uint16_t file_bytes(FileStatement& st, const fileservice::BlockBuffer& buffer);
void note_file_bytes(FileStatement& st, const fileservice::BlockBuffer& buffer, uint16_t count);
// Makes `buffer` stand for block `block` of the request's file, which lies past the file's
// end: empty, with no byte of the file in it, so that nothing read or written next belongs
// to any other block.
void stand_for_empty_block(FileStatement& st, fileservice::BlockBuffer& buffer, uint16_t block);

// Sends the request as prepared through the shared-file rules and handles its outcome:
// returns 00h, or 83h when the statement goes on past the file's end (a random data file,
// or a record statement on a text file);
// raises the error of any other outcome, or ends the statement with status 80h when the
// file was not found. With MarkBufferEmpty the request's buffer is marked empty before a
// failure is handled.
enum class OnFailure : uint8_t { KeepBuffer, MarkBufferEmpty };
uint8_t issue_request(FileStatement& st, OnFailure on_failure = OnFailure::KeepBuffer);

// On return the request's buffer holds block fcb_cur_block of the file: found in the
// buffer, found in the other shared buffer (which becomes the current one), or read.
void make_block_current(FileStatement& st);
// Reads on, or writes the block and goes on, to the following block: fcb_pos 0 and the
// three block numbers of fcb_work from the buffer. A write that fails leaves the buffer
// empty.
void read_next_block(FileStatement& st);
void write_next_block(FileStatement& st);

// Goes on to the following block as write_next_block does, but without writing the block
// it leaves: a write statement whose record crosses into the following block keeps that
// block (it holds the end mark the file has on the disk) and writes it last, once the
// blocks after it are whole on the disk.
void move_on_unwritten(FileStatement& st);
// Whether the buffer's block may be kept back so: it is in the file already, whole, and the file
// is written by this program (not by a file server, while share_mode is on).
bool may_write_block_last(FileStatement& st);
// With --sync, the writes to the request's file so far reach the disk before any that
// follows: between a block and the write that makes it part of the file. A failure is the
// statement's error.
void order_writes(FileStatement& st);

// Writes the request's buffer as the file's current block, in place: the end of every
// write statement, so that its block is in the file when the statement returns. A failure
// marks the buffer and shared_buffer_a empty and is the statement's error.
void flush_block(FileStatement& st);

// fcb_blanks to fcb_open_handle of fcb_work into fcb_save, and back: the position a
// statement that works on a record other than the next one returns to.
void save_position(FileStatement& st);
void restore_position(FileStatement& st);

// The optional record position of a random file, whose first byte has been read: a count
// (50h-5Fh) or a variable (40h-4Fh) giving the record number.
void position_operand(FileStatement& st, uint8_t first);
// What a record statement does right after its FCB operand: an optional position, the
// current block made present, and the block moved on when fcb_pos stands at its end.
void statement_prologue(FileStatement& st);

}  // namespace korvante::datafile
