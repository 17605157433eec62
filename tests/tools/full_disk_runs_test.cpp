// A module that writes records until the disk is full, run as a user runs it: on a small
// real file system, and under a file-size limit (RLIMIT_FSIZE), which is a full disk too,
// not a signal that ends the run without a word. The write that finds no room fails with
// 14h at the file's error address (the module then ends with status 1), and the text ends
// in its mark after whole records.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "support/small_file_system.h"
#include "support/temp_dir.h"
#include "tools/built_modules.h"
#include "tools/stopped_runs.h"

namespace korvante::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    bool exited = false;
    int status = -1;
    std::string trace;  // the service trace, one line a call
};

// korvante on the durability module in `app`, its trace on a pipe (a file-size limit
// holds only for regular files), under the limit when one is given.
Outcome run_until_full(const fs::path& app, std::optional<rlim_t> file_size_limit,
                       const char* free_space) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    const std::string korvante = built_executable("korvante");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (file_size_limit) {
            const rlimit limit{*file_size_limit, *file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::dup2(pipe_ends[1], 1);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        ::execl(korvante.c_str(), korvante.c_str(), "--headless", "--no-printer", "--trace",
                "/dev/stdout", "--free-space", free_space, app.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    Outcome o;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        o.trace.append(chunk, std::size_t(n));
    ::close(pipe_ends[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return o;
    o.exited = WIFEXITED(status);
    o.status = o.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return o;
}

std::string last_line_with(const std::string& trace, const std::string& what) {
    const std::size_t at = trace.rfind(what);
    if (at == std::string::npos) return {};
    const std::size_t start = trace.rfind('\n', at) + 1;
    return trace.substr(start, trace.find('\n', at) - start);
}

TEST(FullDisk, TheWriteThatFindsNoRoomFailsWith14hAndTheTextEndsCleanly) {
    KORVANTE_NEED_BUILT_MODULES();
    enum class Full { SizeLimit, SmallFileSystem, FreeSpaceOption };
    const struct {
        const char* what;
        Full full;
        std::size_t least_text;  // the text written before the disk was full
    } cases[] = {
        {"a file-size limit of 4,000 bytes", Full::SizeLimit, 3000},
        {"a file system of 64 KB", Full::SmallFileSystem, 30000},
        // Below one cluster: the first record that moves on to a new block fails.
        {"--free-space 100", Full::FreeSpaceOption, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir app;
        std::optional<SmallFileSystem> small;
        if (c.full == Full::SmallFileSystem) {
            small.emplace(app.path(), 64 * 1024);
            if (!small->mounted()) {
                std::printf("no small file system here (%s)\n", small->why().c_str());
                continue;
            }
        }
        fs::copy_file(kBuiltModules / "durable" / "ADSTART.OLY", app / "ADSTART.OLY");
        write_file(app / "PROGRESS.DAT", "");
        const Outcome o = run_until_full(
            app.path(), c.full == Full::SizeLimit ? std::optional<rlim_t>(4000) : std::nullopt,
            c.full == Full::FreeSpaceOption ? "100" : "100000000000");
        ASSERT_TRUE(o.exited) << "ended by signal " << o.status;
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(last_line_with(o.trace, "WRITE_RECORD").find("-> status 14,"), std::string::npos)
            << last_line_with(o.trace, "WRITE_RECORD");
        const std::string log = read_file(app / "LOG.TXT");
        const std::size_t mark = log.find('\x1A');
        ASSERT_NE(mark, std::string::npos);
        EXPECT_GE(mark, c.least_text);
        EXPECT_TRUE(mark == 0 || log.substr(mark - 2, 2) == "\r\n");
    }
}

}  // namespace
}  // namespace korvante::testing
