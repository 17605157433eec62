#pragma once
// The index-file side of OPEN_FILE, which hands an index file's block over here once the
// template's bytes are taken: the open into the index_buffer, the header into the
// FileControlBlock, the root block into fcb_root_copy for an index that keeps it, and the
// position before the first entry.
//
// A header outside the format's limits, or one without a branch level for an index that
// keeps its root in memory, is refused with error 48h (ERR_INDEX_READ), as an index block
// that cannot be read: the key statements could not work on it without writing beyond a
// block or beyond entry_work and entry_swap. The block is not written back, so the file
// stays closed for the module.

#include "datafile/file_statement.h"

namespace korvante::datafile {

// Opens the index file of the statement and finishes the statement.
kernel::ServiceResult open_index_steps(FileStatement& st);

}  // namespace korvante::datafile
