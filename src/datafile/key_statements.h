#pragma once
// The key statements on an index file and, through fcb_link, on its data file D:
// FIND_KEY (FBh) finds a key or the next entry in key order, stands D at the record the
// entry names and may hand the key back or go on to read the record; APPEND_RECORD (FCh)
// finds D's end mark and goes on to write a record there; ADD_KEY (FDh) enters a key for
// D's current record; DELETE_KEY (FEh) removes one.

#include "datafile/file_statement.h"

namespace korvante::datafile {

kernel::ServiceResult find_key(FileStatement& st);
kernel::ServiceResult append_record(FileStatement& st);
kernel::ServiceResult add_key(FileStatement& st);
kernel::ServiceResult delete_key(FileStatement& st);

}  // namespace korvante::datafile
