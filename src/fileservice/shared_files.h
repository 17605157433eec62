#pragma once
// Files of kind "S" served to several sessions (--shared-files), as a network file
// service serves them. A shared file stays open in the FileTable, opened in DOS's
// deny-none mode, so that any number of sessions have it at once; what keeps their work
// apart are byte locks of the host on the file (dos/open_locks.h), which go with a session
// however it ends:
//
// - the statement lock: a data-file statement on a shared file holds it for the whole
//   statement, alone when the statement writes and together with other readers when it
//   only reads, so that a statement sees the file as the last completed statement of any
//   session left it and is whole for all of them;
// - sole use (FCMD_EXCLUSIVE, LOCK_CONTROL 1): the statement lock held alone from then
//   until the session leaves it (LOCK_CONTROL 0) or closes the file;
// - record locks (FCMD_LOCK_FIELD, LOCK_CONTROL 2 and above): one host byte for each lock
//   position of each block, set or cleared in one step against every other session.
//
// A lock another session holds is waited for up to kSharedLockWait; past that the
// statement hears DOS error 20h (sharing violation), never a hang.

#include <cstdint>

#include "fileservice/file_request.h"
#include "kernel/runtime.h"

namespace korvante::fileservice {

inline constexpr unsigned kSharedLockWaitMs = 5000;

// Whether the run-time serves files of kind "S" (--shared-files).
bool serves_shared_files(kernel::Runtime& rt);

// Whether the kind letter module code has put into new_file_template is "S": the kind of
// the file the next open or create is for.
bool template_is_shared(kernel::Runtime& rt);

enum class StatementUse : uint8_t { Read, Write };

// The statement lock of the open shared file `name` for one statement: 00h (also when the
// name is no shared file, or the session has the file in sole use already) or 20h.
[[nodiscard]] uint8_t begin_shared_statement(kernel::Runtime& rt, const FileName& name,
                                             StatementUse use);
void end_shared_statement(kernel::Runtime& rt, const FileName& name);

// FCMD_EXCLUSIVE: sole use of the request's file; 00h or 20h.
uint8_t take_sole_use(kernel::Runtime& rt, const FileName& name);
// LOCK_CONTROL 0: the session leaves sole use of every file it had.
void leave_sole_use(kernel::Runtime& rt);

// FCMD_LOCK_FIELD: a lock byte other than 00h (`second`) takes the record lock at
// (block, position), 00h gives it back. 00h when done, 80h when another session holds it.
uint8_t lock_field(kernel::Runtime& rt, const FileName& name, uint16_t block,
                   uint8_t position, uint8_t second);

}  // namespace korvante::fileservice
