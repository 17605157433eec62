#pragma once
// LOCK_CONTROL (FAh): the shared-file translation on or off, and the lock of a field of
// the current record; MARK_RECORD (FFh): saving the start of the current record and
// returning to it.

#include "datafile/file_statement.h"

namespace korvante::datafile {

kernel::ServiceResult lock_control(FileStatement& st);
kernel::ServiceResult mark_record(FileStatement& st);

}  // namespace korvante::datafile
