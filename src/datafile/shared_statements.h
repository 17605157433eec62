#pragma once
// Data-file statements on files served to several sessions (--shared-files): the
// statement locks a statement holds from its start to its end (fileservice/
// shared_files.h), and what a shared index's statement takes afresh under them.

#include "datafile/file_statement.h"

namespace korvante::datafile {

// Takes the statement locks of the statement's file (and of an index's data file, in
// that order: one order everywhere, so that no two sessions wait for each other) and
// brings a shared index's header and root copy up to date. Error 20h when another
// session holds a file longer than the service waits.
void begin_shared_statement(FileStatement& st);
// OPEN_FILE of a shared index, once the file is open: the statement lock for reading, so
// that the header, the root and the first entry come from a whole index.
void lock_index_for_open(FileStatement& st);
// Gives back every statement lock the statement took.
void end_shared_statement(FileStatement& st);

}  // namespace korvante::datafile
