#pragma once
// The index-file side of OPEN_FILE: the header block into the FileControlBlock, the root
// block kept with FCB_RANDOM, and the position before the first entry. OPEN_FILE hands an
// index file's block over here once the template's bytes are taken.

#include "datafile/file_statement.h"

namespace korvante::datafile {

// Opens the index file of the statement and finishes the statement.
kernel::ServiceResult open_index_steps(FileStatement& st);

}  // namespace korvante::datafile
