#pragma once
// Changing the entries of host directories as a DOS drive may: each call opens the
// parent directory below the drive's root one name at a time (open_directory_below) and
// acts on the last name with an *at call that follows no symbolic link. So no planted or
// swapped link can make a delete, rename or attribute change act outside the drive.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "dos/host_file.h"
#include "dos/open_locks.h"

namespace korvante::dos {

struct [[nodiscard]] HostStatus {
    HostRefusal refusal = HostRefusal::None;
    int error = 0;  // errno for HostRefusal::System
    bool ok() const { return refusal == HostRefusal::None; }
};

// Each takes names relative to root, as open_below does.

// Removes a regular file, or a symbolic link itself, never what it points at; anything
// else is refused (a directory as HostRefusal::Directory).
HostStatus remove_file_below(const std::filesystem::path& root, const std::filesystem::path& file);
HostStatus make_directory_below(const std::filesystem::path& root, const std::filesystem::path& dir);
// Removes an empty directory; a link to one is not a directory (ENOTDIR).
HostStatus remove_directory_below(const std::filesystem::path& root, const std::filesystem::path& dir);
// Moves an entry (a link as itself) to a new name; never replaces one that exists (EEXIST).
HostStatus rename_below(const std::filesystem::path& root, const std::filesystem::path& from,
                        const std::filesystem::path& to);
// Gives a regular file's owner the right to write it, or takes every write right away.
// Makes the regular file `file` afresh holding `contents`, as one step: they are written
// whole under a temporary name beside it (the host name with ".$" after it, which is no
// DOS name, so DOS never shows it; one left over by a stop is emptied and used at the next
// make) and renamed over the name. A stop on the way leaves the file as it was or as it is
// made, never in between. A file that was there keeps its permission bits. With `sync`,
// the contents reach the disk before the rename and the rename before this returns.
// Each of its host writes (making the temporary file, emptying one left over, writing it,
// renaming it) is one for before_host_write. Returns the new file open for reading and
// writing, its open lock (dos/open_locks.h) held alone from before the first byte is
// written: the file has the name only ever locked so.
//
// Several sessions may make one file at once: the temporary file is locked before it is
// written, and the file in place, unless it is `held` (the one this session holds
// already), is locked alone while it is replaced. Another session's lock on either, or
// another session's make of the file getting there first, refuses this one with
// HostRefusal::System and EAGAIN, having changed nothing of the other session's files.
HostFile replace_file_below(const std::filesystem::path& root, const std::filesystem::path& file,
                            std::span<const uint8_t> contents, mode_t create_mode, bool sync,
                            const HostFileKey* held);
// The directory that holds `entry` to the disk (fsync), so that an entry made, renamed or
// removed in it stays so across a power cut.
HostStatus sync_directory_below(const std::filesystem::path& root, const std::filesystem::path& entry);
HostStatus set_writable_below(const std::filesystem::path& root, const std::filesystem::path& file,
                              bool writable);

}  // namespace korvante::dos
