#pragma once
// The file-system wall: Landlock rules that leave the process only the paths it was given,
// each with the access it needs. The rights the running kernel does not know (renames
// across directories, truncation, device ioctls: each came with a later Landlock version)
// are left out of the rules, and the kernel then decides them as it did before it knew them.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace korvante::confinement {

enum class PathAccess {
    Read,         // a folder's files and folders (beneath it), or one file, read only
    OpenFolder,   // a folder opened to reach a file in it: listed, nothing read
    ReadWrite,    // a folder (beneath it) read, written, made and removed; a drive
    WriteFile,    // one existing file, written and emptied
    MakeFilesIn,  // new files made and written in a folder (beneath it)
    ReplaceIn,    // files made, written, renamed over and removed in a folder (beneath it)
    Scratch,      // every right but running files: a scratch folder, links and FIFOs too
};

struct PathRule {
    std::filesystem::path path;
    PathAccess access;
};

// A TCP port the process may still bind (a server's own) or connect to. Where the kernel
// offers Landlock's network rights (version 4), every other bind and connect is refused.
struct PortRule {
    uint16_t port;
    bool bind;
    bool connect;
};

// The Landlock version the kernel offers; 0 when it has none (or it is turned off).
int landlock_abi();

struct LandlockResult {
    int abi = 0;         // the version used; 0 when the kernel has none
    bool confined = false;
    std::string error;   // why a kernel that has Landlock did not confine
};

// Restricts this process (and what it starts from now on) to the rules. Needs
// no_new_privs set first (confinement.h does it). A rule whose path does not exist is left
// out. Where the kernel has no Landlock, returns abi 0 and confined false, with no error.
// With ports, the process's TCP binds and connects are restricted too, where the kernel
// can (empty ports: the network is left to the system call filter).
LandlockResult restrict_file_system(std::span<const PathRule> rules,
                                    std::span<const PortRule> ports = {});

}  // namespace korvante::confinement
