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
    {"write", "data files, the screen, the printer file, messages"},
    {"writev", "the C library's fatal messages"},
    {"pread64", "blocks of the data and index files"},
    {"pwrite64", "blocks of the data and index files"},
    {"lseek", "DOS 42h moves the file pointer"},
    {"openat", "files in the drives, beneath the sandbox's directory descriptors"},
    {"close", "every file closed"},
    {"newfstatat", "file sizes and kinds, beneath a directory descriptor too"},
    {"statfs", "DOS 36h free space"},
    {"getdents64", "DOS find first/next lists a directory"},
    {"fcntl", "descriptor flags and the record locks between desks (F_OFD_SETLK and the rest)"},
    {"setitimer", "the time limit of a wait for another desk's lock (F_OFD_SETLKW)"},
    {"getitimer", "what is left of that time limit after another signal"},
    {"ftruncate", "DOS writes of zero bytes set a file's size"},
    {"fsync", "the PDF file replaced whole"},
    {"fdatasync", "--sync writes reach the disk in order"},
    {"mkdir", "DOS 39h makes a directory"},
    {"mkdirat", "DOS 39h beneath a directory descriptor"},
    {"rmdir", "DOS 3Ah removes a directory"},
    {"unlink", "journals removed once their file is sound"},
    {"unlinkat", "DOS 41h deletes a file beneath a directory descriptor"},
    {"rename", "the PDF file replaced whole"},
    {"renameat", "DOS 56h renames beneath directory descriptors"},
    {"renameat2", "DOS 56h renames without replacing"},
    {"readlink", "links inside the drives followed by the sandbox's own rules"},
    {"readlinkat", "links beneath a directory descriptor, followed by the same rules"},
    {"access", "DOS checks whether a file may be written"},
    {"faccessat", "DOS checks whether a file may be written"},
    {"faccessat2", "DOS checks whether a file may be written"},
    {"utimensat", "DOS 57h sets a file's date and time"},
    {"fchmod", "a replaced file keeps its permissions"},
    {"chmod", "DOS 43h sets the read-only attribute (through /proc/self/fd)"},
    {"fchmodat", "DOS 43h sets the read-only attribute"},
    {"fchmodat2", "DOS 43h sets the read-only attribute (newer C libraries)"},
    {"umask", "the permissions a new PDF file gets"},
    {"pipe", "the sanitizers see whether memory can be read by writing it to a pipe"},
    {"pipe2", "the sanitizers see whether memory can be read by writing it to a pipe"},
    // Memory.
    {"brk", "the heap"},
    {"mmap", "the heap"},
    {"munmap", "the heap"},
    {"mremap", "the heap"},
    {"mprotect", "the C library's guard pages"},
    {"madvise", "the heap gives memory back"},
    // Time and waiting (the clock is read without a system call where the kernel maps it).
    {"clock_gettime", "the DOS clock, key timing, the job gap"},
    {"gettimeofday", "the DOS clock"},
    {"clock_nanosleep", "waits of an idle keyboard"},
    {"poll", "waits for a key"},
    {"futex", "the C library's locks"},
    // Signals: the stops asked for by SIGTERM, SIGINT and SIGHUP; the terminal's resize.
    {"rt_sigaction", "the stop and resize handlers"},
    {"rt_sigprocmask", "the stop and resize handlers"},
    {"rt_sigreturn", "returning from a handler"},
    {"sigaltstack", "the sanitizers' handler stack"},
    {"restart_syscall", "a wait resumed after a signal"},
    {"wait4", "the printer helper reaped at the end"},
    // The process and its threads.
    {"getpid", "a stop signal raised again on this process"},
    {"gettid", "a stop signal raised again on this thread"},
    {"getrandom", "the C library's hash seeds, the PDF file's temporary name"},
    {"set_robust_list", "a new thread (the sanitizers' own)"},
    {"rseq", "a new thread (the sanitizers' own)"},
    {"sched_getaffinity", "a new thread's attributes, which the sanitizers read"},
    {"exit", "a thread ends"},
    {"exit_group", "the run ends"},
    // The printer helper: print jobs go to it over the socket made before the walls.
    {"sendto", "print jobs to the printer helper"},
    {"recvfrom", "the printer helper's report"},
};

// Allows a call when one of its arguments passes a test. The library's SCMP_A0..SCMP_A5
// macros build the test as a C compound literal, which C++ compilers warn of.
int allow_when(scmp_filter_ctx filter, int call, unsigned int argument, scmp_compare op,
               scmp_datum_t a, scmp_datum_t b = 0) {
    const scmp_arg_cmp test{argument, op, a, b};
    return ::seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, 1, &test);
}

}  // namespace

std::string install_syscall_filter(std::span<const AllowedCall> extra) {
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr)
        return "cannot make the system call filter";
    // A tree of comparisons rather than a list: a call the kernel cannot decide from its
    // number alone (ioctl, clone, kill) passes a few tests, not the whole table.
    int error = ::seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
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
    // A process that signals others (the server its sessions) lists kill among its extra
    // calls; it then has it whole, and tgkill for itself as every process does.
    bool kill_whole = false;
    for (const AllowedCall& call : extra)
        kill_whole = kill_whole || call.name == "kill";
    if (error == 0)  // every terminal request but typing into the terminal's input
        error = allow_when(filter, SCMP_SYS(ioctl), 1, SCMP_CMP_NE, TIOCSTI);
    if (error == 0)  // threads (the sanitizers' own), no new processes
        error = allow_when(filter, SCMP_SYS(clone), 0, SCMP_CMP_MASKED_EQ, CLONE_THREAD,
                           CLONE_THREAD);
    if (error == 0)  // its arguments cannot be seen: the C library then falls back to clone
        error = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    if (error == 0 && !kill_whole)  // a stop signal raised again on this process, on no other
        error = allow_when(filter, SCMP_SYS(kill), 0, SCMP_CMP_EQ, scmp_datum_t(self));
    if (error == 0)
        error = allow_when(filter, SCMP_SYS(tgkill), 0, SCMP_CMP_EQ, scmp_datum_t(self));
    if (error == 0)
        error = ::seccomp_load(filter);
    ::seccomp_release(filter);
    if (error != 0)
        return std::string("cannot load the system call filter: ") + std::strerror(-error);
    return {};
}

}  // namespace korvante::confinement
