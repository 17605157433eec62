// The lines on standard error that tell a Linux user why a run did not do what was asked:
// a start module that is not there or cannot be read, Ctrl-C, an option without its file.
// The korvante executable runs headless in a child process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/module_file.h"
#include "support/temp_dir.h"

namespace korvante::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Finished {
    int status = -1;
    std::string error;  // standard error
};

// Runs korvante; as_nobody drops root's rights first (root may read every file).
Finished run_korvante(const std::vector<std::string>& args, bool as_nobody = false) {
    const std::string program = std::string(KORVANTE_BIN_DIR) + "/korvante";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (as_nobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    Finished finished;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        finished.error.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

TEST(UserMessages, AStartModuleThatDoesNotOpenIsNamedWithThePathAndTheReason) {
    TempDir app;
    fs::permissions(app.path(), fs::perms(0755));
    const std::string missing = run_korvante({"--headless", "--keys", "x", app.path().string()}).error;
    EXPECT_EQ(missing, "korvante: the start module ADSTART.OLY could not be opened: " +
                           (app / "ADSTART.OLY").string() + ": no such file\n");

    testing::write_module(app / "ADSTART.OLY", {}, {0xCD, 0x64, 0xEF, 0x3A});
    fs::permissions(app / "ADSTART.OLY", fs::perms(0));
    const Finished closed = run_korvante({"--headless", "--keys", "x", app.path().string()}, true);
    if (closed.status == 126) GTEST_SKIP() << "running as root without the right to change the user";
    EXPECT_EQ(closed.status, 0) << "the not-found screen took its key and the bootstrap exited";
    EXPECT_NE(closed.error.find((app / "ADSTART.OLY").string() + ": permission denied"),
              std::string::npos)
        << closed.error;
}

TEST(UserMessages, CtrlCThatEndsTheApplicationSaysSo) {
    TempDir app;
    // mov ah, 08h; int 21h (DOS reads a key and checks for Ctrl-C); EXIT
    testing::write_module(app / "ADSTART.OLY", {},
                          {0xB4, 0x08, 0xCD, 0x21, 0xCD, 0x64, 0xEF, 0x3A});
    const Finished broken = run_korvante({"--headless", "--keys", "{Ctrl-C}", app.path().string()});
    EXPECT_EQ(broken.status, 4);
    EXPECT_EQ(broken.error, "korvante: Ctrl-C (the break key) ended the application: \"ERROR 5F\" "
                            "on the screen, exit status 4\n");
    const Finished typed = run_korvante({"--headless", "--keys", "x", app.path().string()});
    EXPECT_EQ(typed.status, 0);
    EXPECT_EQ(typed.error, "");
}

// The option before the directory takes the directory as its file; before another option,
// the option. Either way nothing runs and nothing is written.
TEST(UserMessages, AnOptionWithoutItsFileSaysTheFileIsMissing) {
    TempDir app;
    const std::string dir = app.path().string();
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--headless", "--svg", dir}, "the file after --svg is missing ('" + dir + "' is a directory"},
        {{"--headless", "--screen", dir}, "the file after --screen is missing"},
        {{"--headless", "--trace", dir}, "the file after --trace is missing"},
        {{"--headless", "--printer-pdf", dir}, "the file after --printer-pdf is missing"},
        {{"--headless", "--keys-file", dir}, "the file after --keys-file is missing"},
        {{"--svg", "--headless", dir}, "the file after --svg is missing ('--headless' is an option"},
        {{"--headless", "--screen-at-wait", "--keys", "x", dir},
         "the directory after --screen-at-wait is missing"},
    };
    for (const auto& c : cases) {
        const Finished finished = run_korvante(c.args);
        EXPECT_EQ(finished.status, 2) << c.said;
        EXPECT_NE(finished.error.find(c.said), std::string::npos) << finished.error;
    }
    EXPECT_TRUE(fs::is_empty(app.path()));
    EXPECT_FALSE(fs::exists("--headless"));
}

}  // namespace
}  // namespace korvante::host
