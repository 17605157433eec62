#include "datafile/index_open.h"

#include "kernel/errors.h"

namespace korvante::datafile {

// Placeholder until the index statements replace this body: an index file cannot be
// opened yet, which the module hears of as a statement for the other kind of file.
kernel::ServiceResult open_index_steps(FileStatement& st) { st.fail(kernel::ERR_FILE_MODE); }

}  // namespace korvante::datafile
