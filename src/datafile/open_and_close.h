#pragma once
// OPEN_FILE (F0h), CREATE_FILE (F1h), CLOSE_FILE (F2h) and CLOSE_ALL_FILES (F3h): the life
// of a file. Opening gives the FileControlBlock its error address, its kind letter and its
// first position; an index file's own steps are in index_open.h.

#include "datafile/file_statement.h"

namespace korvante::datafile {

kernel::ServiceResult open_file(FileStatement& st);
kernel::ServiceResult create_file(FileStatement& st);
kernel::ServiceResult close_file(FileStatement& st);
kernel::ServiceResult close_all_files(FileStatement& st);

}  // namespace korvante::datafile
