// Several desks on one data folder: each desk is a korvante process that appends 20,000
// records to LOG.TXT in the folder they share (D:). Without any option a desk that gets
// the file writes all its records; one that finds it in use by another desk is refused
// at its open, writes none and says so on stderr; a desk killed while it has the file
// lets the next one have it at once. With --shared-files and files of kind "S" a desk
// killed while it holds a file in sole use frees it at once for the desks that wait.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/rounds.h"
#include "support/temp_dir.h"
#include "tools/built_modules.h"
#include "tools/stopped_runs.h"

namespace korvante::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long kRecordsPerDesk = 20000;

// The shared folder with an empty LOG.TXT (one block, the end mark at its start, as
// CREATE_FILE leaves it) and its empty index, and a folder of its own for each desk.
struct Office {
    Office() {
        std::string block(250, '\0');
        block[0] = '\x1A';
        write_file(shared / "LOG.TXT", block);
        const RunEnd made = run({built_executable("korvante-index"), "create", "--empty",
                                 "--key-length", "6", "--data-slot", "1",
                                 (shared / "LOG.IDX").string()});
        EXPECT_TRUE(made.exited_with(0));
    }
    // The desk's folder; kind "D" or "S", work "A" (append) or "H" (hold).
    fs::path desk(char letter, char kind, char work) {
        const fs::path dir = desks.path() / std::string(1, letter);
        fs::create_directories(dir);
        fs::copy_file(kBuiltModules / "desk-appends" / "ADSTART.OLY", dir / "ADSTART.OLY",
                      fs::copy_options::overwrite_existing);
        write_file(dir / "DESK.TXT", std::string{letter, kind, work} + "\r\n");
        return dir;
    }
    // A desk in the default mode or, served, with --shared-files and files of kind S.
    std::vector<std::string> args(char letter, bool served = false, char work = 'A') {
        std::vector<std::string> a = {built_executable("korvante"), "--headless",
                                      "--no-printer", "--drive", "D=" + shared_dir()};
        if (served) a.push_back("--shared-files");
        a.push_back(desk(letter, served ? 'S' : 'D', work).string());
        return a;
    }
    std::string shared_dir() const { return shared.path().string(); }
    TempDir shared, desks;
};

// Starts a desk with its stderr into the file `errors`.
pid_t start_desk(const std::vector<std::string>& args, const fs::path& errors) {
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// The records of LOG.TXT by desk, in the order they are in; every line must be a whole
// record ("letter", the number in six columns) and the text must end with the end mark.
std::map<char, std::vector<long>> records_by_desk(const fs::path& log) {
    std::map<char, std::vector<long>> by_desk;
    const std::string text = read_file(log);
    const std::size_t end = text.find('\x1A');
    EXPECT_NE(end, std::string::npos) << "no end mark";
    std::size_t at = 0;
    while (at < end) {
        const std::size_t line_end = text.find("\r\n", at);
        if (line_end == std::string::npos || line_end > end) {
            ADD_FAILURE() << "a broken line at byte " << at << ": " << text.substr(at, 20);
            break;
        }
        const std::string line = text.substr(at, line_end - at);
        if (line.size() != 7 || line[0] < 'A' || line[0] > 'Z' ||
            line.substr(1).find_first_not_of(" 0123456789") != std::string::npos) {
            ADD_FAILURE() << "a broken line at byte " << at << ": '" << line << "'";
            break;
        }
        by_desk[line[0]].push_back(std::stol(line.substr(1)));
        at = line_end + 2;
    }
    return by_desk;
}

// The desk's records are 1 to n, each once and in order.
void expect_numbered(const std::vector<long>& records, long n, char desk) {
    ASSERT_EQ(long(records.size()), n) << "desk " << desk;
    for (long i = 0; i < n; ++i) ASSERT_EQ(records[std::size_t(i)], i + 1) << "desk " << desk;
}

void wait_until_writing(const fs::path& log) {
    for (int i = 0; i < 1000 && fs::file_size(log) <= 250 * 4; ++i) std::this_thread::sleep_for(2ms);
}

// Waits until LOG.TXT holds the text; whether it came within the time.
bool wait_for_text(const fs::path& log, const std::string& text,
                   std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (read_file(log).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() - start > limit) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(SeveralDesks, TwoAppendingAtOnceKeepEveryRecordOfTheOneThatGotTheFile) {
    KORVANTE_NEED_BUILT_MODULES();
    for (int round = 0; round < rounds(8, 2); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Office office;
        const pid_t a = start_run(office.args('A'));
        const pid_t b = start_run(office.args('B'));
        const RunEnd end_a = wait_run(a), end_b = wait_run(b);
        ASSERT_TRUE(end_a.exited_with(0) || end_a.exited_with(1)) << end_a.exit_status;
        ASSERT_TRUE(end_b.exited_with(0) || end_b.exited_with(1)) << end_b.exit_status;
        EXPECT_TRUE(end_a.exited_with(0) || end_b.exited_with(0)) << "neither desk got the file";
        auto records = records_by_desk(office.shared / "LOG.TXT");
        expect_numbered(records['A'], end_a.exited_with(0) ? kRecordsPerDesk : 0, 'A');
        expect_numbered(records['B'], end_b.exited_with(0) ? kRecordsPerDesk : 0, 'B');
    }
}

TEST(SeveralDesks, ADeskRefusedAtItsOpenWritesNothingAndSaysWhy) {
    KORVANTE_NEED_BUILT_MODULES();
    Office office;
    const pid_t a = start_run(office.args('A'));
    wait_until_writing(office.shared / "LOG.TXT");
    const fs::path errors = office.desks / "b-errors.txt";
    const RunEnd end_b = wait_run(start_desk(office.args('B'), errors));
    EXPECT_TRUE(wait_run(a).exited_with(0));
    EXPECT_TRUE(end_b.exited_with(1)) << end_b.exit_status;
    const std::string said = read_file(errors);
    EXPECT_NE(said.find("LOG.TXT is in use by another session"), std::string::npos) << said;
    auto records = records_by_desk(office.shared / "LOG.TXT");
    expect_numbered(records['A'], kRecordsPerDesk, 'A');
    EXPECT_TRUE(records['B'].empty());
}

TEST(SeveralDesks, AKilledDeskLetsTheNextOneHaveTheFileAtOnce) {
    KORVANTE_NEED_BUILT_MODULES();
    Office office;
    const pid_t a = start_run(office.args('A'));
    wait_until_writing(office.shared / "LOG.TXT");
    ::kill(a, SIGKILL);
    EXPECT_TRUE(wait_run(a).killed);
    // Started right after the kill: the lock went with the process.
    const RunEnd end_b = wait_run(start_run(office.args('B')));
    EXPECT_TRUE(end_b.exited_with(0)) << end_b.exit_status;
    auto records = records_by_desk(office.shared / "LOG.TXT");
    EXPECT_FALSE(records['A'].empty());
    expect_numbered(records['B'], kRecordsPerDesk, 'B');
}

TEST(SeveralDesks, AKilledSharedDeskFreesTheFileItHeldAloneAtOnce) {
    KORVANTE_NEED_BUILT_MODULES();
    Office office;
    const fs::path log = office.shared / "LOG.TXT";
    const pid_t holder = start_run(office.args('H', true, 'H'));
    // The holding desk runs for ever: it is killed whatever the test comes to.
    struct KilledAtTheEnd {
        pid_t pid;
        bool done = false;
        ~KilledAtTheEnd() {
            if (done || pid < 0) return;
            ::kill(pid, SIGKILL);
            (void)wait_run(pid);
        }
    } guard{holder};
    ASSERT_TRUE(wait_for_text(log, "H     1\r\n", 10s)) << "the holding desk did not start";
    // The next desk waits for the file the first one holds alone...
    const pid_t waiting = start_run(office.args('B', true));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(read_file(log).find("B     1"), std::string::npos) << "the sole use did not hold";
    // ...and goes on within a second of the kill.
    ::kill(holder, SIGKILL);
    guard.done = true;
    EXPECT_TRUE(wait_run(holder).killed);
    EXPECT_TRUE(wait_for_text(log, "B     1\r\n", 1s));
    EXPECT_TRUE(wait_run(waiting).exited_with(0));
    auto records = records_by_desk(log);
    expect_numbered(records['H'], 1, 'H');
    expect_numbered(records['B'], kRecordsPerDesk, 'B');
}

}  // namespace
}  // namespace korvante::testing
