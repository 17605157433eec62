#pragma once
// Both walls at once, for a process that has read its command line and opened its
// outputs: no_new_privs, then the file-system rules, then the system-call filter. From
// then on the process, and anything it could start, keeps them until it ends.

#include <span>
#include <string>

#include "confinement/landlock_rules.h"
#include "confinement/syscall_filter.h"

namespace korvante::confinement {

struct Walls {
    std::span<const PathRule> paths;
    std::span<const AllowedCall> extra_calls;  // beyond the table every process gets
    std::span<const PortRule> ports = {};      // TCP binds and connects left (a server's)
};

struct Confinement {
    int landlock_abi = 0;     // 0: the kernel has no Landlock, the file system is open
    bool file_system = false;  // the Landlock rules hold
    bool system_calls = false; // the seccomp filter holds
    std::string error;         // why a wall the kernel offers could not be put up
};

// Puts the walls up. A kernel without Landlock leaves file_system false with no error
// (the caller says so, or refuses to run); any other failure is an error.
Confinement confine(const Walls& walls);

}  // namespace korvante::confinement
