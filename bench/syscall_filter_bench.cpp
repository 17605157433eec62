// What the system-call filter costs a call: loops of the calls a record statement makes
// (pwrite and pread of a 250-byte block, the lseek that finds a file's end), each in a
// process of its own with no filter, with a filter that allows every call (the cost of the
// kernel checking a filter at all, which no order or priority of the table can go below),
// and with the run-time's own table (confinement/syscall_filter.h). Each figure is the best
// of several interleaved rounds, given in nanoseconds a call and as a ratio against no
// filter in this run.

#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "confinement/syscall_filter.h"

namespace {

constexpr int kCalls = 300000;
constexpr int kRounds = 7;
constexpr std::size_t kBlock = 250;

enum class Filter : uint8_t { None, AllowAll, Table };
enum class Call : uint8_t { Pwrite, Pread, SeekEnd };

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "syscall-filter-bench: %s\n", why.c_str());
    std::exit(1);
}

bool install(Filter filter) {
    if (filter == Filter::None) return true;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (filter == Filter::Table) return korvante::confinement::install_syscall_filter().empty();
    scmp_filter_ctx f = ::seccomp_init(SCMP_ACT_ALLOW);
    // One rule, so that the filter is a real one; ptrace is never called here.
    const bool ok = f != nullptr &&
                    ::seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ptrace), 0) == 0 &&
                    ::seccomp_load(f) == 0;
    ::seccomp_release(f);
    return ok;
}

double calls_in(int fd, Call call) {
    std::array<char, kBlock> block{};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        const off_t at = off_t(i % 64) * off_t(kBlock);
        ssize_t r = 0;
        switch (call) {
        case Call::Pwrite:
            r = ::pwrite(fd, block.data(), kBlock, at);
            break;
        case Call::Pread:
            r = ::pread(fd, block.data(), kBlock, at);
            break;
        case Call::SeekEnd:
            r = ::lseek(fd, 0, SEEK_END);
            break;
        }
        if (r < 0) std::_Exit(3);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for the loop in a child process with the filter.
double round_of(const std::string& file, Filter filter, Call call) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) fail("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0) fail("cannot fork");
    if (pid == 0) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || !install(filter)) std::_Exit(2);
        const double seconds = calls_in(fd, call);
        std::_Exit(::write(pipe_fds[1], &seconds, sizeof seconds) == sizeof seconds ? 0 : 4);
    }
    ::close(pipe_fds[1]);
    double seconds = 0;
    const bool got = ::read(pipe_fds[0], &seconds, sizeof seconds) == sizeof seconds;
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the loop failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    return seconds;
}

}  // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr,
                     "usage: syscall-filter-bench\n"
                     "  pwrite, pread and lseek loops with no filter, an allow-all filter and\n"
                     "  korvante's own filter: nanoseconds a call and ratios against no filter\n");
        return 2;
    }
    char dir[] = "/tmp/syscall-filter-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) fail("cannot make a temporary folder");
    const std::string file = std::string(dir) + "/blocks";
    const struct {
        Call call;
        const char* name;
    } calls[] = {{Call::Pwrite, "pwrite of 250 bytes"},
                 {Call::Pread, "pread of 250 bytes"},
                 {Call::SeekEnd, "lseek to the end"}};
    std::printf("%d calls a loop, best of %d rounds:\n", kCalls, kRounds);
    for (const auto& c : calls) {
        std::array<double, 3> best{1e30, 1e30, 1e30};
        for (int round = 0; round < kRounds; ++round)
            for (const Filter f : {Filter::None, Filter::AllowAll, Filter::Table})
                best[std::size_t(f)] = std::min(best[std::size_t(f)], round_of(file, f, c.call));
        std::printf("  %-20s no filter %6.1f ns, allow-all filter %.3f x, korvante's table %.3f x\n",
                    c.name, best[0] / kCalls * 1e9, best[1] / best[0], best[2] / best[0]);
    }
    ::unlink(file.c_str());
    ::rmdir(dir);
    return 0;
}
