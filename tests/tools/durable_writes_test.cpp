// A module that writes records for ever, killed with SIGKILL at random moments, many
// times: every record it had finished writing is in its file, whole, whatever the moment.
// The module notes after each record how many it has written (in a random file of its
// own), so that the test knows which ones were complete.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "tools/built_modules.h"

extern char** environ;

namespace korvante::testing {
namespace {

namespace fs = std::filesystem;

// Record n as it reads on the host, TABs expanded: the module writes "record", the count
// in 7 columns, a blank and a filler of 44 columns.
std::string record_text(long n) {
    char number[16];
    std::snprintf(number, sizeof number, "%7ld", n);
    std::string filler = "of the durability run, with its    blanks";
    filler.resize(44, ' ');
    return "record" + std::string(number) + " " + filler;
}

std::string expand_tabs(const std::string& line) {
    std::string out;
    for (const char c : line) {
        if (c != '\t') {
            out += c;
            continue;
        }
        do out += ' ';
        while (out.size() % 8 != 0);
    }
    return out;
}

// Starts korvante on the application in `app`, its output discarded.
pid_t start_korvante(const fs::path& app) {
    const std::string korvante = std::string(KORVANTE_BIN_DIR) + "/korvante";
    std::vector<std::string> args = {korvante, "--headless", "--no-printer", app.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, korvante.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// How many records the module said it had written: the number in record 0 of the
// progress file, or none before the first.
long records_noted(const fs::path& progress) {
    const std::string text = read_file(progress);
    return text.empty() ? 0 : std::stol(text.substr(0, 7));
}

// Waits until the module has noted its first record (it may start slowly on a loaded
// machine, and more so under the sanitizers); false when it has not after 30 s.
bool first_record_noted(const fs::path& progress) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        if (fs::exists(progress) && fs::file_size(progress) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Every record up to `complete` is whole. After them comes the end mark, or the next
// record, whole or begun: the host may cut a block write short at a page boundary when
// the kill comes in the middle of it, which leaves the start of the record being written
// and the block's old bytes after it. The records before are the same bytes in the old
// block and the new, so no cut can reach them.
void expect_records_whole(const std::string& log, long complete) {
    std::size_t at = 0;
    for (long n = 1; n <= complete; ++n) {
        const std::size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "record " << n << " of " << complete;
        ASSERT_EQ(expand_tabs(log.substr(at, end - at)), record_text(n));
        at = end + 2;
    }
    const std::string rest = log.substr(at);
    // Killed while CREATE_FILE ran: no file yet, or its first block as yet without a mark.
    if (complete == 0 && rest.find_first_not_of('\0') == std::string::npos) return;
    if (rest[0] == '\x1A') return;
    const std::size_t begun = std::min({rest.find('\0'), rest.size(), std::size_t(6)});
    EXPECT_EQ(rest.substr(0, begun), std::string("record").substr(0, begun))
        << "after record " << complete;
    if (const std::size_t end = rest.find("\r\n"); end != std::string::npos) {
        EXPECT_EQ(expand_tabs(rest.substr(0, end)), record_text(complete + 1));
    }
}

TEST(DurableWrites, EveryFinishedRecordOutlivesAKill) {
    KORVANTE_NEED_BUILT_MODULES();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> microseconds(1000, 80000);
    constexpr int kRuns = 30;
    int runs_with_records = 0;
    for (int run = 0; run < kRuns; ++run) {
        TempDir app;
        fs::copy_file(kBuiltModules / "durable" / "ADSTART.OLY", app / "ADSTART.OLY");
        write_file(app / "PROGRESS.DAT", "");
        const pid_t pid = start_korvante(app.path());
        ASSERT_GT(pid, 0) << "korvante could not be started";
        // Two runs of three start the kill's delay once the writing has begun, whatever
        // the start took; the third from the start, so that some kills come while the
        // file is being created.
        if (run % 3 != 2) {
            EXPECT_TRUE(first_record_noted(app / "PROGRESS.DAT")) << "no record after 30 s";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the module ended by itself, status " << status;

        const long complete = records_noted(app / "PROGRESS.DAT");
        SCOPED_TRACE("run " + std::to_string(run) + ", " + std::to_string(complete) +
                     " records");
        if (complete > 0) ++runs_with_records;
        expect_records_whole(read_file(app / "LOG.TXT"), complete);
        if (HasFatalFailure()) return;
    }
    // Most kills came in the middle of the writing, not before it began.
    EXPECT_GT(runs_with_records, kRuns / 2);
}

}  // namespace
}  // namespace korvante::testing
