// The server's walls, tried from inside: a process confined with the server's own code
// (confine_server, from a server's options) tries to read past its files, to write its
// users file, to open sockets and to start programs, and the kernel refuses each; what
// the server needs (its page files, its users file, a session's socketpair) still works.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "confinement/landlock_rules.h"
#include "server_confinement.h"
#include "support/temp_dir.h"

namespace korvante::web {
namespace {

using korvante::testing::TempDir;
using korvante::testing::write_file;

int errno_of(int result) { return result < 0 ? errno : 0; }

int open_errno(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// The attempt's errno in a child confined as the server; 255 when it could not be confined.
int confined(const WebOptions& options, const std::function<int()>& attempt) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            confine_server(options);
        } catch (...) {
            ::_exit(255);
        }
        ::_exit(attempt());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(ServerWalls, TheKernelRefusesWhatTheServerDoesNotNeed) {
    if (confinement::landlock_abi() == 0)
        GTEST_SKIP() << "this kernel has no Landlock";
    TempDir files, page, outside;
    WebOptions options;
    options.users = files / "users";
    options.config = files / "users.toml";
    options.page = page.path();
    write_file(options.users, "anna:hash\n");
    write_file(*options.config, "");
    write_file(page / "index.html", "<html>");
    write_file(outside / "SECRET.DAT", "secret");
    const struct {
        const char* what;
        std::function<int()> attempt;
        int refused_with;  // 0: allowed
    } cases[] = {
        {"read a file outside", [&] { return open_errno(outside / "SECRET.DAT", O_RDONLY); }, EACCES},
        {"read a system file", [] { return open_errno("/etc/passwd", O_RDONLY); }, EACCES},
        {"write the users file", [&] { return open_errno(options.users, O_WRONLY); }, EACCES},
        {"make a file beside the pages",
         [&] { return open_errno(page / "new.html", O_WRONLY | O_CREAT); }, EACCES},
        {"open an internet socket", [] { return errno_of(::socket(AF_INET, SOCK_STREAM, 0)); },
         EPERM},
        {"open a local socket", [] { return errno_of(::socket(AF_UNIX, SOCK_STREAM, 0)); }, EPERM},
        {"start a program",
         [] {
             char* const argv[] = {const_cast<char*>("true"), nullptr};
             ::execve("/bin/true", argv, nullptr);
             return errno;
         },
         EPERM},
        {"start a process",
         [] {
             const pid_t pid = ::fork();
             if (pid == 0)
                 ::_exit(0);
             return errno_of(pid);
         },
         EPERM},
        // What the server does once confined.
        {"read a page, the users file and the configuration",
         [&] {
             return open_errno(page / "index.html", O_RDONLY) + open_errno(options.users, O_RDONLY) +
                    open_errno(*options.config, O_RDONLY);
         },
         0},
        {"make a session's socketpair",
         [] {
             int fds[2];
             return errno_of(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(confined(options, c.attempt), c.refused_with);
    }
}

}  // namespace
}  // namespace korvante::web
