// The walls a run puts up, tried from inside: a process confined with the run's own code
// (confine_run, from a run's options) tries to leave its drives by host paths, to open
// sockets, to start programs and to trace, and the kernel refuses each; what a run needs
// inside its drives still works.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "confinement/landlock_rules.h"
#include "host/run_confinement.h"
#include "dos/host_file.h"
#include "support/temp_dir.h"

namespace korvante::host {
namespace {

using korvante::testing::TempDir;
using korvante::testing::read_file;
using korvante::testing::write_file;

// 0 when the attempt succeeded, else the errno it failed with.
using Attempt = std::function<int()>;

int errno_of(int result) { return result < 0 ? errno : 0; }

int open_errno(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// Runs the attempt in a child confined for a run with the options; its errno, or 1000 +
// the signal that ended it, or 255 when it could not be confined.
int confined(const HostOptions& options, const Attempt& attempt) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            confine_run(options, {});
        } catch (...) {
            ::_exit(255);
        }
        ::_exit(attempt());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

class Walls : public ::testing::Test {
protected:
    void SetUp() override {
        options.application.dos.drives['C'] = drive.path();
        std::filesystem::create_directory(drive / "SUB");
        write_file(drive / "IN.DAT", "inside");
        write_file(outside / "SECRET.DAT", "secret");
    }
    TempDir drive, outside;
    HostOptions options;
};

struct Case {
    const char* what;
    Attempt attempt;
    int refused_with;  // 0: allowed
};

TEST_F(Walls, TheKernelRefusesWhatLeadsOutOfTheDrives) {
    if (confinement::landlock_abi() == 0)
        GTEST_SKIP() << "this kernel has no Landlock";
    const std::string secret = (outside / "SECRET.DAT").string();
    const std::string in = (drive / "IN.DAT").string();
    const Case cases[] = {
        // Landlock: a host path outside the drives.
        {"read a file outside by its host path", [&] { return open_errno(secret, O_RDONLY); },
         EACCES},
        {"write a file outside", [&] { return open_errno(secret, O_WRONLY); }, EACCES},
        {"make a file outside",
         [&] { return open_errno((outside / "NEW.DAT").string(), O_WRONLY | O_CREAT); }, EACCES},
        {"read a system file", [] { return open_errno("/etc/passwd", O_RDONLY); }, EACCES},
        {"list the folder above the drive",
         [&] { return open_errno(drive.path().parent_path().string(), O_RDONLY | O_DIRECTORY); },
         EACCES},
        {"plant a link in the drive",
         [&] { return errno_of(::symlink(secret.c_str(), (drive / "L.DAT").c_str())); }, EPERM},
        {"plant a hard link to a file outside",
         [&] { return errno_of(::link(secret.c_str(), (drive / "H.DAT").c_str())); }, EPERM},
        // seccomp: no sockets, no programs, no tracing, no new processes.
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
        {"trace itself", [] { return errno_of(int(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr))); },
         EPERM},
        {"start a process", [] {
             const pid_t pid = ::fork();
             if (pid == 0)
                 ::_exit(0);
             return errno_of(pid);
         },
         EPERM},
        // What a run does in its drives.
        {"read and write in the drive",
         [&] { return open_errno(in, O_RDWR) + open_errno((drive / "NEW.DAT").string(), O_RDWR | O_CREAT); },
         0},
        {"move a file to another folder of the drive",
         [&] { return errno_of(::rename(in.c_str(), (drive / "SUB" / "IN.DAT").c_str())); }, 0},
        {"make and remove a folder of the drive",
         [&] {
             const std::string made = (drive / "MADE").string();
             return errno_of(::mkdir(made.c_str(), 0755)) + errno_of(::rmdir(made.c_str()));
         },
         0},
        {"start a thread", [] {
             int ran = 0;
             std::thread([&ran] { ran = 1; }).join();
             return ran == 1 ? 0 : 1;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(confined(options, c.attempt), c.refused_with);
    }
    EXPECT_EQ(read_file(outside / "SECRET.DAT"), "secret");
    EXPECT_FALSE(std::filesystem::exists(outside / "NEW.DAT"));
}

// With drive C: mapped elsewhere, PRN.TXT still lies in APPDIR, outside the drives: the
// walls let the printer reach it there, and nothing else in APPDIR.
TEST_F(Walls, TheDefaultPrinterFileOutsideTheDrivesIsWritten) {
    if (confinement::landlock_abi() == 0)
        GTEST_SKIP() << "this kernel has no Landlock";
    options.printer.kind = PrinterChoice::Kind::DefaultFile;
    options.printer.file = outside / "PRN.TXT";
    const std::string secret = (outside / "SECRET.DAT").string();
    EXPECT_EQ(confined(options,
                       [&] {
                           const dos::HostFile file = dos::open_printer_file(options.printer.file, false);
                           if (!file.ok())
                               return 1;
                           const bool written = ::write(file.fd, "page", 4) == 4;
                           ::close(file.fd);
                           return written ? open_errno(secret, O_RDONLY) : 2;
                       }),
              EACCES);
    EXPECT_EQ(read_file(outside / "PRN.TXT"), "page");
}

// A running process shows both walls in its status.
TEST_F(Walls, TheStatusShowsNoNewPrivsAndTheFilter) {
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        try {
            confine_run(options, {});
        } catch (...) {
            ::_exit(1);
        }
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(go[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const std::string status = read_file("/proc/" + std::to_string(child) + "/status");
    ::close(go[1]);
    int exit_status = 0;
    ::waitpid(child, &exit_status, 0);
    EXPECT_NE(status.find("NoNewPrivs:\t1\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Seccomp:\t2\n"), std::string::npos) << status;
    EXPECT_EQ(exit_status, 0);
}

}  // namespace
}  // namespace korvante::host
