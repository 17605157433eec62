#pragma once
// CHAIN_MODULE (F7h) and LOAD_MODULE (F8h) in the file statement frame: the module's name
// goes into the request's name field, and the loader the composition installed reads the
// module into place. They have no FileControlBlock operand.

#include "datafile/datafile_state.h"
#include "datafile/file_statement.h"

namespace korvante::datafile {

// The loader behind both statements; without one every load fails (status 80h).
void install_module_loader(kernel::Runtime& rt, ModuleLoader loader);

kernel::ServiceResult chain_module(FileStatement& st);
kernel::ServiceResult load_module(FileStatement& st);

}  // namespace korvante::datafile
