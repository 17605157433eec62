// module-fuzz: runs the run-time, headless, on random and damaged module files, and checks
// that each run ends the way a run can end: the module not loaded (status 80h, the
// "not found" message), a normal exit, the fatal report, a machine-fault report, the keys
// used up, or the instruction budget spent by module code that never stops. A crash, a
// sanitizer report, an exception that escapes or a run that takes too long stops it, with
// the application directory and the keys that make it happen again. The inspector reads
// every file too.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/application.h"
#include "fuzz_run.h"
#include "core/module_loader.h"
#include "host/key_script.h"
#include "module_view/module_image.h"
#include "module_view/report.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr const char* kUsage = R"(Usage: module-fuzz [options] [MODULE.OLY | DIRECTORY]...

Runs the run-time headless on damaged and random module files made from the modules
given (a directory stands for the .OLY files in it; the other modules of a directory
run beside the damaged one, so that chains and loads reach them), and checks that
every run ends as a run may: the module not loaded, a normal exit, the fatal report,
a machine-fault report, the keys used up or the instruction budget spent.

Options:
  --seconds N   run for N seconds (default 60)
  --runs N      stop after N runs instead
  --seed N      the random seed (default: from the clock; it is printed)
  --budget N    instructions a run may execute (default 3000000)
  --time MS     milliseconds a run may take (default 2000): module code that loops on
                service calls spends time rather than instructions
  --out DIR     where each run's application directory is made (DIR/run, with its
                keys in DIR/run.keys); the last run's stays (default ./module-fuzz-out)
  --help        this text

Exit status: 0 when every run ended as it may, 1 when one did not, 2 for a bad
command line.
)";

// A run slower than this is a hang in the run-time itself: the budget bounds module code.
constexpr auto kHangLimit = 30s;
// No file a run writes grows past this (the write is cut short, as on a full disk).
constexpr rlim_t kLargestFile = 1 << 20;

// An empty seconds or runs means the limit was not given, which parse() must know to fill in the
// default; seed_given does the same for the seed, as 0 is a valid seed.
struct Options {
    std::optional<double> seconds;
    std::optional<uint64_t> runs;
    uint64_t seed = 0;
    bool seed_given = false;
    uint64_t budget = 3'000'000;
    uint64_t time_ms = 2000;
    fs::path out = "module-fuzz-out";
    std::vector<fs::path> inputs;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "module-fuzz: " << message << "\n(module-fuzz --help explains the options)\n";
    std::exit(2);
}

uint64_t number_of(const std::string& option, const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // An empty text needs its own test: strtoull stops at once there, so *end is 0 just as after a
    // good number. For '12x' end points at the x, and the text is refused.
    if (!*text || *end) usage_error(option + " takes a number, not '" + text + "'");
    return value;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the option's value, so that the loop does not take the value for an
        // argument of its own. Call it once per option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--seconds") {
            o.seconds = double(number_of(arg, value()));
        } else if (arg == "--runs") {
            o.runs = number_of(arg, value());
        } else if (arg == "--seed") {
            o.seed = number_of(arg, value());
            o.seed_given = true;
        } else if (arg == "--budget") {
            o.budget = std::max<uint64_t>(1, number_of(arg, value()));
        } else if (arg == "--time") {
            o.time_ms = std::max<uint64_t>(1, number_of(arg, value()));
        } else if (arg == "--out") {
            o.out = value();
        } else if (arg.starts_with("--")) {
            usage_error("unknown option " + arg);
        } else {
            o.inputs.push_back(arg);
        }
    }
    if (!o.seconds && !o.runs) o.seconds = 60;
    return o;
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The modules of one application directory, by file name.
using AppModules = std::map<std::string, Bytes>;

// Groups the modules by directory; each group is one application. The maps sort directories and
// file names, so the order in which a directory is read does not change what a seed picks. The
// result holds at least one application, and each application at least one module, which the draws
// in main() rely on.
std::vector<AppModules> read_seeds(const std::vector<fs::path>& inputs) {
    std::map<fs::path, AppModules> by_directory;
    auto add = [&](const fs::path& file) {
        by_directory[file.parent_path()][file.filename().string()] = read_bytes(file);
    };
    for (const fs::path& input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            for (const auto& entry : fs::directory_iterator(input, ec))
                if (entry.path().extension() == ".OLY") add(entry.path());
        } else if (fs::is_regular_file(input, ec)) {
            add(input);
        } else {
            usage_error("cannot read " + input.string());
        }
    }
    std::vector<AppModules> seeds;
    for (auto& [dir, modules] : by_directory) {
        // A module given alone is the start module of its application.
        if (!modules.contains("ADSTART.OLY") && modules.size() == 1) {
            // The bytes are moved out first, because the assignment to modules destroys the entry
            // that holds them.
            Bytes only = std::move(modules.begin()->second);
            modules = {{"ADSTART.OLY", std::move(only)}};
        }
        seeds.push_back(std::move(modules));
    }
    // Without modules given: one that shows a line, takes a key and exits.
    if (seeds.empty()) {
        const Bytes code = {0xCD, 0x64, 0xC1, 0x2A, 0x00, 0x00, 0x22, 'h', 'i', 0x22, 0x3A,
                            0xB4, 0x08, 0xCD, 0x21, 0xCD, 0x64, 0xEF, 0x3A};
        // The last header word is the length of the code, low byte first. The 19 bytes here fit in
        // the low byte; code of more than 255 bytes would need both.
        Bytes file = {0x4E, 0x19, 0x00, 0x00, 0x15, 0x2F, uint8_t(code.size()), 0x00};
        file.insert(file.end(), code.begin(), code.end());
        seeds.push_back({{"ADSTART.OLY", file}});
    }
    return seeds;
}

// Offsets and lengths around the edges of the module areas and the segments.
constexpr uint16_t kEdges[] = {0x0000, 0x0001, 0x0002, 0x0008, 0x0016, 0x0100, 0x194D, 0x194E,
                               0x2F14, 0x2F15, 0x7FFF, 0x8000, 0xFD24, 0xFD25, 0xFDD2, 0xFDD3,
                               0xFDEF, 0xFDF0, 0xFFF0, 0xFFFE, 0xFFFF};

// Makes the damaged and random module files. Every draw goes through the generator given by
// reference, which must outlive this object, so the same seed, modules and build give the same
// files again.
class Mutator {
public:
    explicit Mutator(std::mt19937_64& random) : random_(random) {}

    // One to three of the damages, one after the other.
    Bytes damaged(Bytes file) {
        using Damage = void (Mutator::*)(Bytes&);
        static constexpr Damage kDamages[] = {
            &Mutator::cut_short,     &Mutator::header_word_at_an_edge, &Mutator::bytes_changed,
            &Mutator::blocks_random, &Mutator::bytes_taken_out,        &Mutator::bytes_put_in,
            &Mutator::call_put_in,
        };
        for (uint64_t n = 1 + below(3); n > 0; --n)
            (this->*kDamages[below(std::size(kDamages))])(file);
        return file;
    }

    // A file of random bytes, sometimes behind a header that fits the areas.
    Bytes random_file() {
        Bytes file = random_bytes(below(700));
        // Half of the files with room for the 8 header bytes get a header. With 108 bytes and a
        // data length of 30, the code length is 108 - 8 - 30 = 70, so the two blocks fill the file
        // exactly.
        if (file.size() >= 8 && below(2)) {
            const uint16_t data = uint16_t(below(64)), code = uint16_t(file.size() - 8 - data);
            set_header_word(file, 0, korvante::core::module_area::kDataFirst);
            set_header_word(file, 1, data);
            set_header_word(file, 2, korvante::core::module_area::kCodeFirst);
            set_header_word(file, 3, code);
        }
        return file;
    }

    // A number from 0 to n - 1. For n = 0 it gives 0 and draws nothing, which avoids a division by
    // zero.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : random_() % n; }

private:
    void cut_short(Bytes& file) { file.resize(below(file.size() + 1)); }
    void header_word_at_an_edge(Bytes& file) {
        const uint16_t value = below(3) ? kEdges[below(std::size(kEdges))] : uint16_t(random_());
        set_header_word(file, below(4), value);
    }
    void bytes_changed(Bytes& file) {
        // An earlier damage may have emptied the file, and then there is no byte to change. A
        // position can be drawn twice, so fewer than n bytes may change.
        for (uint64_t n = 1 + below(16); n > 0 && !file.empty(); --n)
            file[below(file.size())] = uint8_t(random_());
    }
    // The data and code replaced, the header kept.
    void blocks_random(Bytes& file) {
        for (std::size_t k = 8; k < file.size(); ++k) file[k] = uint8_t(random_());
    }
    void bytes_taken_out(Bytes& file) {
        if (file.empty()) return;
        const std::size_t at = below(file.size());
        // The length is held to what follows the position: with 10 bytes, position 7 and 20 drawn,
        // 3 bytes go. Nothing adjusts the lengths in the header, so they can disagree with the
        // file that is left.
        const std::size_t n = std::min<std::size_t>(file.size() - at, 1 + below(32));
        file.erase(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + n));
    }
    void bytes_put_in(Bytes& file) {
        insert(file, below(file.size() + 1), random_bytes(1 + below(32)));
    }
    // A service call with random operands after the header, so that every statement meets
    // operands of every kind.
    void call_put_in(Bytes& file) {
        if (file.size() < 8) return;
        Bytes call = {0xCD, 0x64, uint8_t(random_())};
        const Bytes operands = random_bytes(below(12));
        call.insert(call.end(), operands.begin(), operands.end());
        // The place runs from just behind the header to the end of the file: with 20 bytes,
        // below(13) gives 0 to 12, so the call goes in at 8 to 20.
        insert(file, 8 + below(file.size() - 7), call);
    }

    Bytes random_bytes(std::size_t n) {
        Bytes bytes(n);
        for (auto& b : bytes) b = uint8_t(random_());
        return bytes;
    }
    static void insert(Bytes& file, std::size_t at, const Bytes& bytes) {
        file.insert(file.begin() + std::ptrdiff_t(at), bytes.begin(), bytes.end());
    }
    static void set_header_word(Bytes& file, uint64_t index, uint16_t value) {
        const std::size_t at = std::size_t(2 * index);
        // An earlier damage may have left less than a whole header; the file then grows with zero
        // bytes up to the end of this word.
        if (file.size() < at + 2) file.resize(at + 2);
        file[at] = uint8_t(value);
        file[at + 1] = uint8_t(value >> 8);
    }

    std::mt19937_64& random_;
};

// Keys a run types, as a key script (so that the command that repeats a run can take it).
std::string random_keys(Mutator& m) {
    static const char* const kKeys[] = {"a", "Z", "7", ".", " ", "-", "{Enter}", "{Tab}",
                                        "{Shift-Tab}", "{Esc}", "{Left}", "{Right}", "{Home}",
                                        "{End}", "{F1}", "{F10}", "{Backspace}", "{x1A}", "{xCB}"};
    std::string script;
    for (uint64_t n = m.below(12); n > 0; --n) script += kKeys[m.below(std::size(kKeys))];
    return script;
}

using korvante::fuzz::Ending;
using korvante::fuzz::kEndingNames;

// Stops the program when one run takes longer than kHangLimit.
class Watchdog {
public:
    explicit Watchdog(std::string what_to_repeat) : repeat_(std::move(what_to_repeat)) {
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock that watch() holds from its test of done_ until it waits, so the
            // wake-up cannot fall between the two and be missed.
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void start_run(uint64_t run) {
        std::lock_guard lock(mutex_);
        run_ = run;
        // The deadline stands until the next call, so clearing away this run's files and preparing
        // the next run count as part of its time.
        deadline_ = std::chrono::steady_clock::now() + kHangLimit;
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!done_) {
            // start_run() does not notify the thread, which instead wakes about once a second; a
            // hang is therefore reported within about a second after the limit.
            if (std::chrono::steady_clock::now() > deadline_) {
                std::fprintf(stderr, "module-fuzz: run %llu has taken more than %lld s: the "
                                     "run-time hangs.\nTo repeat it: %s\n",
                             static_cast<unsigned long long>(run_),
                             static_cast<long long>(kHangLimit.count()), repeat_.c_str());
                std::fflush(stderr);
                // The thread that hangs cannot be unwound from here, so the process ends at once,
                // without running destructors. The run's files stay in place for the printed
                // command.
                std::_Exit(1);
            }
            changed_.wait_for(lock, 1s);
        }
    }

    std::string repeat_;
    // Guards done_, run_ and deadline_, which both threads use.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    uint64_t run_ = 0;
    // The largest time there is, so that nothing is reported before the first start_run().
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::thread thread_;
};

// Puts s in single quotes for a POSIX shell. A quote inside it closes the string, adds an escaped
// quote and opens the string again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    if (!options.seed_given)
        options.seed = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    const std::vector<AppModules> seeds = read_seeds(options.inputs);

    // A run that writes a file as large as this gets a short write, not a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit file_size{kLargestFile, kLargestFile};
    setrlimit(RLIMIT_FSIZE, &file_size);

    std::error_code ec;
    fs::create_directories(options.out, ec);
    const fs::path run_dir = fs::absolute(options.out) / "run";
    const fs::path keys_file = fs::absolute(options.out) / "run.keys";
    const fs::path korvante = fs::absolute(fs::path(argv[0])).parent_path() / "korvante";
    const std::string repeat = shell_quoted(korvante.string()) +
                               " --headless --no-printer --clock 09:00:00 --keys \"$(cat " +
                               shell_quoted(keys_file.string()) + ")\" " +
                               shell_quoted(run_dir.string());
    std::printf("module-fuzz: seed %llu, %zu application(s) to damage, a budget of %llu "
                "instructions and %llu ms a run\n",
                static_cast<unsigned long long>(options.seed), seeds.size(),
                static_cast<unsigned long long>(options.budget),
                static_cast<unsigned long long>(options.time_ms));
    std::fflush(stdout);

    std::mt19937_64 random(options.seed);
    Mutator mutate(random);
    Watchdog watchdog(repeat);
    uint64_t counts[std::size(kEndingNames)] = {};
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double next_progress = 10;
    uint64_t run = 0;
    for (;; ++run) {
        if (options.runs && run >= *options.runs) break;
        if (options.seconds && elapsed() >= *options.seconds) break;

        // The application: one module damaged (or random), the others as they were.
        AppModules app = seeds[mutate.below(seeds.size())];
        auto victim = app.begin();
        std::advance(victim, std::ptrdiff_t(mutate.below(app.size())));
        victim->second =
            mutate.below(8) == 0 ? mutate.random_file() : mutate.damaged(victim->second);
        const std::string keys = random_keys(mutate);

        fs::remove_all(run_dir, ec);
        fs::create_directories(run_dir);
        for (const auto& [name, bytes] : app) write_bytes(run_dir / name, bytes);
        std::ofstream(keys_file, std::ios::binary) << keys;

        watchdog.start_run(run);
        Ending ending = Ending::Other;
        std::string fault;
        try {
            for (const auto& [name, bytes] : app) {
                std::ostringstream ignored;
                namespace inspect = korvante::inspect;
                inspect::write_report(ignored, name, inspect::parse_module(bytes));
            }
            const korvante::fuzz::RunResult result = korvante::fuzz::run_headless(
                run_dir, korvante::host::parse_key_script(keys),
                {options.budget, std::chrono::milliseconds(options.time_ms)});
            ending = result.ending;
            fault = result.what;
        } catch (const std::exception& e) {
            fault = std::string("an exception escaped: ") + e.what();
        }
        if (ending == Ending::Other) {
            std::fprintf(stderr,
                         "module-fuzz: run %llu ended in a way no run may (%s).\n"
                         "To repeat it: %s\n",
                         static_cast<unsigned long long>(run), fault.c_str(), repeat.c_str());
            return 1;
        }
        ++counts[int(ending)];
        if (elapsed() >= next_progress) {
            std::printf("  %llu runs in %.0f s\n", static_cast<unsigned long long>(run + 1),
                        elapsed());
            std::fflush(stdout);
            next_progress += 10;
        }
    }
    std::printf("module-fuzz: %llu runs in %.0f s, every one ended as a run may:\n",
                static_cast<unsigned long long>(run), elapsed());
    for (std::size_t k = 0; k + 1 < std::size(kEndingNames); ++k)
        std::printf("  %-40s %llu\n", kEndingNames[k], static_cast<unsigned long long>(counts[k]));
    return 0;
}
