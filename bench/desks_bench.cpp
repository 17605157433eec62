// Several desks on one data folder: N korvante processes (1, 2, 4 and 8) at once, each
// appending its own records to one data file through its index, with --shared-files and
// files of kind "S", against one process in the default mode (kind "D") in the same run.
// Two workloads: records alone (APPEND_RECORD), and records each with its key (ADD_KEY).
// The figures are records (or records with keys) per second over all desks together,
// from the start of the first desk to the end of the last, the median of several rounds,
// and as ratios against the one default-mode desk.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kBin = KORVANTE_BIN_DIR;
const fs::path kModule = KORVANTE_DESKS_BENCH_MODULE;
constexpr long kRecordsInAll = 8000;  // shared out among the desks
constexpr int kRounds = 5;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "desks-bench: %s\n", why.c_str());
    std::exit(1);
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One round: `desks` desks at once on a fresh folder; the seconds they took together.
double round_of(const fs::path& top, int desks, bool shared, char work) {
    fs::remove_all(top);
    const fs::path folder = top / "shared";
    fs::create_directories(folder);
    std::string block(250, '\0');
    block[0] = '\x1A';
    write_file(folder / "LOG.TXT", block);
    if (wait_for(spawn({(kBin / "korvante-index").string(), "create", "--empty", "--key-length",
                        "6", "--data-slot", "1", (folder / "LOG.IDX").string()})) != 0)
        fail("korvante-index create failed");
    const long each = kRecordsInAll / desks;
    std::vector<std::vector<std::string>> commands;
    for (int d = 0; d < desks; ++d) {
        const fs::path dir = top / ("desk" + std::to_string(d));
        fs::create_directories(dir);
        fs::copy_file(kModule, dir / "ADSTART.OLY");
        char line[64];
        std::snprintf(line, sizeof line, "%c%c%06ld%06ld\r\n", shared ? 'S' : 'D', work,
                      100000 + d * each, 100000 + (d + 1) * each - 1);
        write_file(dir / "DESK.TXT", line);
        std::vector<std::string> c = {(kBin / "korvante").string(), "--headless", "--no-printer",
                                      "--drive", "D=" + folder.string()};
        if (shared) c.push_back("--shared-files");
        c.push_back(dir.string());
        commands.push_back(c);
    }
    const Clock::time_point start = Clock::now();
    std::vector<pid_t> pids;
    for (const auto& c : commands) pids.push_back(spawn(c));
    for (const pid_t pid : pids)
        if (wait_for(pid) != 0) fail("a desk failed");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    if (!fs::exists(kModule)) fail("the benchmark module was not built (is nasm installed?)");
    const fs::path top = fs::temp_directory_path() / ("desks-bench-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        int desks;
        bool shared;
    };
    const Case cases[] = {{"default mode, 1 desk", 1, false}, {"shared, 1 desk", 1, true},
                          {"shared, 2 desks", 2, true},      {"shared, 4 desks", 4, true},
                          {"shared, 8 desks", 8, true}};
    std::printf("%ld records in all, shared out among the desks; median of %d rounds\n",
                kRecordsInAll, kRounds);
    for (const char work : {'R', 'K'}) {
        std::printf("\n%s\n", work == 'R' ? "records (APPEND_RECORD)"
                                          : "records each with its key (APPEND_RECORD, ADD_KEY)");
        std::vector<std::vector<double>> times(std::size(cases));
        for (int r = 0; r < kRounds; ++r)  // interleaved, so that a busy moment hits all alike
            for (std::size_t c = 0; c < std::size(cases); ++c)
                times[c].push_back(round_of(top, cases[c].desks, cases[c].shared, work));
        const double base = kRecordsInAll / median(times[0]);
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            const double rate = kRecordsInAll / median(times[c]);
            std::printf("  %-22s %9.0f per second   %.2f x the default mode\n", cases[c].name,
                        rate, rate / base);
        }
    }
    fs::remove_all(top);
    return 0;
}
