#pragma once
// The record statements of data files: READ_RECORD (F4h) moves the characters of the next
// record into variables, WRITE_RECORD (F5h) writes literals and variables as a record,
// END_FILE (F6h) writes an end mark and REWRITE_RECORD (F9h) overwrites the record read
// last in place. Fields are positional: a variable takes as many characters as its
// current length, and a count moves to a column of the record.
//
// A sequential file is a stream of lines ending in CR LF, with runs of blanks compressed
// into TABs, that flows through its blocks and ends at a Ctrl-Z (or where its bytes end).
// A random file holds one record a block, addressed by number, stored as it is. Every
// write statement writes its block before it returns.

#include "datafile/file_statement.h"

namespace korvante::datafile {

kernel::ServiceResult read_record(FileStatement& st);
kernel::ServiceResult write_record(FileStatement& st);
kernel::ServiceResult end_file(FileStatement& st);
kernel::ServiceResult rewrite_record(FileStatement& st);

}  // namespace korvante::datafile
