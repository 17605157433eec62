#pragma once
// Changing the entries of host directories as a DOS drive may: each call opens the
// parent directory below the drive's root one name at a time (open_directory_below) and
// acts on the last name with an *at call that follows no symbolic link. So no planted or
// swapped link can make a delete, rename or attribute change act outside the drive.

#include <sys/types.h>

#include <filesystem>

#include "dos/host_file.h"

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
HostStatus set_writable_below(const std::filesystem::path& root, const std::filesystem::path& file,
                              bool writable);

}  // namespace korvante::dos
