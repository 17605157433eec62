#pragma once
// The system-call wall: a seccomp filter that lets through the calls the run-time makes
// and refuses every other with EPERM. Refusing rather than killing: a call that a rare
// path makes (a newer C library, a sanitizer report, a full disk) then fails as an error
// the run-time already reports, and the run still ends in order with its files closed and
// nothing half written; a refused call gains a hostile module nothing more than a kill
// would let it have.

#include <span>
#include <string>
#include <string_view>

namespace korvante::confinement {

// A system call let through, with why it is needed.
struct AllowedCall {
    std::string_view name;
    std::string_view reason;
};

// Installs the filter: the calls every confined process of ours makes (the table in
// syscall_filter.cpp), the extra ones, and the calls allowed only with
// some arguments (ioctl but the one that types into the terminal, clone for threads only,
// signals to this process only). Needs no_new_privs set first. Returns an empty string,
// or why it could not.
std::string install_syscall_filter(std::span<const AllowedCall> extra = {});

}  // namespace korvante::confinement
