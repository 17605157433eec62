#include "confinement/syscall_filter.h"

#include <cerrno>
#include <cstring>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korvante::confinement {
namespace {

// Calls that open a way out of the process (sockets, starting programs, tracing others,
// new processes, mounting, loading modules) are absent: they get EPERM.
constexpr AllowedCall kBaseCalls[] = {
    // Files: the drives, the outputs, the terminal. Landlock decides which paths.
    {"read", "module code and data files, keys from the terminal"},
    {"write", "data files, the screen, the printer, messages"},
    {"readv", "the C library's buffered reads"},
    {"writev", "the C library's buffered writes, sanitizer reports"},
    {"pread64", "blocks of the data and index files"},
    {"pwrite64", "blocks of the data and index files"},
    {"lseek", "DOS 42h moves the file pointer"},
    {"open", "files in the drives (older C libraries)"},
    {"openat", "files in the drives, beneath the sandbox's directory descriptors"},
    {"close", "every file closed"},
    {"close_range", "the C library closing descriptors"},
    {"fstat", "file sizes and kinds"},
    {"stat", "file sizes and kinds by name"},
    {"lstat", "links inside the drives seen for what they are"},
    {"newfstatat", "file sizes and kinds beneath a directory descriptor"},
    {"statx", "file sizes and kinds (newer C libraries)"},
    {"statfs", "DOS 36h free space"},
    {"fstatfs", "DOS 36h free space"},
    {"getdents64", "DOS find first/next lists a directory"},
    {"getdents", "directory lists (older C libraries)"},
    {"fcntl", "descriptor flags and the record locks between desks (F_OFD_SETLK and the rest)"},
    {"flock", "whole-file locks"},
    {"dup", "descriptors kept for the sandbox's walk"},
    {"dup2", "descriptors kept for the sandbox's walk"},
    {"dup3", "descriptors kept for the sandbox's walk"},
    {"ftruncate", "DOS writes of zero bytes set a file's size"},
    {"fsync", "--sync and whole files replaced"},
    {"fdatasync", "--sync writes reach the disk"},
    {"mkdir", "DOS 39h makes a directory"},
    {"mkdirat", "DOS 39h beneath a directory descriptor"},
    {"rmdir", "DOS 3Ah removes a directory"},
    {"unlink", "DOS 41h deletes a file, journals removed"},
    {"unlinkat", "DOS 41h beneath a directory descriptor"},
    {"rename", "DOS 56h renames, files replaced whole"},
    {"renameat", "DOS 56h beneath a directory descriptor"},
    {"renameat2", "DOS 56h without replacing (newer C libraries)"},
    {"readlink", "links inside the drives followed by the sandbox's own rules"},
    {"readlinkat", "links beneath a directory descriptor"},
    {"access", "checks before a file is written"},
    {"faccessat", "checks beneath a directory descriptor"},
    {"faccessat2", "checks beneath a directory descriptor (newer C libraries)"},
    {"utimensat", "DOS 57h sets a file's date and time"},
    {"futimesat", "DOS 57h (older C libraries)"},
    {"fchmod", "a replaced file keeps its permissions"},
    {"chmod", "DOS 43h sets the read-only attribute"},
    {"fchmodat", "DOS 43h sets the read-only attribute"},
    {"umask", "the permissions a new file gets"},
    {"getcwd", "relative paths made absolute"},
    {"chdir", "the C library's relative paths"},
    {"fchdir", "the C library's relative paths"},
    {"fadvise64", "the C library's reads ahead"},
    {"fallocate", "space for a file that grows"},
    {"pipe", "the sanitizers see whether memory can be read by writing it to a pipe"},
    {"pipe2", "the sanitizers see whether memory can be read by writing it to a pipe"},
    // Memory.
    {"brk", "the heap"},
    {"mmap", "the heap, the 8086 memory"},
    {"munmap", "the heap"},
    {"mremap", "the heap"},
    {"mprotect", "the C library's guard pages"},
    {"madvise", "the heap gives memory back"},
    {"mincore", "the sanitizers' checks of memory"},
    // Time and waiting.
    {"clock_gettime", "the DOS clock, key timing, the job gap"},
    {"clock_getres", "the DOS clock"},
    {"gettimeofday", "the DOS clock"},
    {"time", "the DOS date"},
    {"clock_nanosleep", "waits of an idle keyboard"},
    {"nanosleep", "waits of an idle keyboard"},
    {"poll", "waits for a key"},
    {"ppoll", "waits for a key"},
    {"select", "waits for a key (ncurses)"},
    {"pselect6", "waits for a key (ncurses)"},
    {"sched_yield", "the C library's locks"},
    {"futex", "the C library's locks"},
    // Signals: the stops asked for by SIGTERM, SIGINT and SIGHUP; the terminal's resize.
    {"rt_sigaction", "the stop and resize handlers"},
    {"rt_sigprocmask", "the stop and resize handlers"},
    {"rt_sigreturn", "returning from a handler"},
    {"sigaltstack", "the sanitizers' handler stack"},
    {"restart_syscall", "a wait resumed after a signal"},
    {"wait4", "the printer helper reaped at the end"},
    {"waitid", "the printer helper reaped at the end"},
    // The process itself.
    {"getpid", "raising a stop signal on this process"},
    {"gettid", "raising a stop signal on this thread"},
    {"getppid", "the C library"},
    {"getuid", "the C library"},
    {"geteuid", "the C library"},
    {"getgid", "the C library"},
    {"getegid", "the C library"},
    {"getrlimit", "the file-size limit, the sanitizers' stack"},
    {"prlimit64", "the file-size limit, the sanitizers' stack"},
    {"getrusage", "the C library's clock"},
    {"uname", "the C library"},
    {"getrandom", "the C library's hash seeds"},
    {"sched_getaffinity", "the C library's count of processors"},
    {"set_robust_list", "the C library's threads"},
    {"set_tid_address", "the C library's threads"},
    {"rseq", "the C library's threads"},
    {"prctl", "the sanitizers read and set the process's own settings"},
    {"arch_prctl", "the C library's thread storage"},
    {"exit", "a thread ends"},
    {"exit_group", "the run ends"},
    // The printer helper: print jobs go to it over the socket made before the walls.
    {"sendto", "print jobs to the printer helper"},
    {"sendmsg", "print jobs to the printer helper"},
    {"recvfrom", "the printer helper's report"},
    {"recvmsg", "the printer helper's report"},
    {"shutdown", "the end of the print jobs"},
};

}  // namespace

std::span<const AllowedCall> base_calls() { return kBaseCalls; }

std::string install_syscall_filter(std::span<const AllowedCall> extra) {
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr)
        return "cannot make the system call filter";
    int error = 0;
    const auto allow = [&](std::string_view name) {
        const int call = ::seccomp_syscall_resolve_name(std::string(name).c_str());
        if (call != __NR_SCMP_ERROR && error == 0)
            error = ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    };
    for (const AllowedCall& call : kBaseCalls)
        allow(call.name);
    for (const AllowedCall& call : extra)
        allow(call.name);
    const pid_t self = ::getpid();
    if (error == 0)  // every terminal request but typing into the terminal's input
        error = ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                                   SCMP_A1(SCMP_CMP_NE, TIOCSTI));
    if (error == 0)  // threads (the sanitizers' own), no new processes
        error = ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                   SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    if (error == 0)  // its arguments cannot be seen: the C library then falls back to clone
        error = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    if (error == 0)  // a stop signal raised again on this process, on no other
        error = ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1,
                                   SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(self)));
    if (error == 0)
        error = ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                   SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(self)));
    if (error == 0)
        error = ::seccomp_load(filter);
    ::seccomp_release(filter);
    if (error != 0)
        return std::string("cannot load the system call filter: ") + std::strerror(-error);
    return {};
}

}  // namespace korvante::confinement
