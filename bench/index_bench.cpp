// Keyed look-ups on an index of 100,000 keys: a module's FIND_KEY with a read part of the
// record, run through the service interrupt, against SQLite doing the same look-ups with an
// indexed SELECT of the same rows; and `korvante-index create` of the index against
// SQLite's CREATE INDEX on the same keys. Everything is measured in this run, on files in
// one temporary folder. For FIND_KEY it also says how its time divides between the
// process itself and the system (the reads of index and data blocks), and how many read
// calls a look-up makes.

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/application.h"
#include "datafile/file_control_block.h"
#include "dos/block_cache.h"
#include "index_command.h"
#include "kernel/memory_image.h"
#include "kernel/opcodes.h"
#include "kernel/runtime.h"
#include "silent_console.h"

namespace {

using namespace korvante;
namespace fs = std::filesystem;

constexpr int kRecords = 100000;
constexpr uint8_t kKeyLength = 10;
// Columns count from one: six digits and a blank fill columns 1 to 7. The value is handed to the
// index tool and must follow the line layout in write_data_file.
constexpr uint16_t kKeyColumn = 8;  // "000123 KEY..." : the key after the number and a blank
constexpr uint16_t kLookups = 4000;  // distinct keys looked up, in a random order

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's processor time in the process and in the system, and the read calls
// the process has made (syscr of /proc/self/io; 0 where it cannot be read).
struct Spent {
    double user = 0, system = 0;
    double reads = 0;
};

Spent spent_now() {
    Spent s;
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    s.user = double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) * 1e-6;
    s.system = double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) * 1e-6;
    std::ifstream io("/proc/self/io");
    for (std::string name; io >> name;) {
        double value = 0;
        io >> value;
        if (name == "syscr:") s.reads = value;
    }
    return s;
}

Spent operator-(const Spent& a, const Spent& b) {
    return {a.user - b.user, a.system - b.system, a.reads - b.reads};
}

// Each call returns the time it measured itself, so preparation inside the callback can stay
// outside the clock.
double best_of(int runs, const std::function<double()>& once) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) best = std::min(best, once());
    return best;
}

// Never returns, so the code after a failed check may rely on the checked condition.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "index-bench: %s\n", what.c_str());
    std::exit(1);
}

// Owns the folder and deletes it with everything in it. Copying is ruled out because the first
// copy destroyed would remove the folder under the other.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place with a unique ending, so it needs a
        // writable string, and the finished name is read back from it.
        std::string pattern = (fs::temp_directory_path() / "index-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempFolder() {
        // The overload with an error code reports trouble without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The two vectors run in parallel: the same position in both belongs to the same record.
struct Records {
    std::vector<std::string> keys;   // by record
    std::vector<std::string> lines;  // without CR LF
};

Records write_data_file(const fs::path& path) {
    Records r;
    // A fixed seed gives the same keys, and so the same data file, on every run of the benchmark.
    std::mt19937 random(2);
    std::string text;
    for (int i = 0; i < kRecords; ++i) {
        std::string key;
        for (int c = 0; c < kKeyLength; ++c) key += char('A' + random() % 26);
        // Six digits and the terminating zero need 7 bytes; the highest record number, 99999,
        // fits.
        char number[8];
        std::snprintf(number, sizeof number, "%06d", i);
        // Record 123 becomes "000123 ", its ten letters, the fixed text and 26, the remainder of
        // 123 by 97. Lines are 49 or 50 characters long, which fits the 80-character line variable
        // of the module.
        std::string line = std::string(number) + " " + key + " some more text for the record " +
                           std::to_string(i % 97);
        text += line + "\r\n";
        r.keys.push_back(key);
        r.lines.push_back(line);
    }
    // Ends the text with Ctrl-Z, the DOS end-of-file mark.
    text += '\x1a';
    // Binary mode keeps the CR LF pairs as they are. The temporary stream is closed at the end of
    // the statement, so the file is complete before anything reads it.
    std::ofstream(path, std::ios::binary) << text;
    return r;
}

// SQLite -----------------------------------------------------------------------------------

class Database {
public:
    explicit Database(const fs::path& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("cannot open the database");
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK)
            fail(std::string("SQLite: ") + (error ? error : sql));
    }
    // The caller owns the statement and must finalize it before the Database goes out of scope,
    // since sqlite3_close refuses to close a connection that still has statements.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail("cannot prepare");
        return s;
    }

private:
    sqlite3* db_ = nullptr;
};

void load_table(const fs::path& path, const Records& records) {
    Database db(path);
    db.exec("CREATE TABLE t(k TEXT, line TEXT)");
    db.exec("BEGIN");
    sqlite3_stmt* insert = db.prepare("INSERT INTO t VALUES(?1, ?2)");
    for (std::size_t i = 0; i < records.keys.size(); ++i) {
        sqlite3_bind_text(insert, 1, records.keys[i].c_str(), kKeyLength, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, records.lines[i].c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) fail("cannot insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.exec("COMMIT");
}

// The index made by the last run stays in the database, and sqlite_lookups needs it there: without
// it each SELECT would scan the table.
double sqlite_create_index(const fs::path& path) {
    Database db(path);
    return best_of(5, [&] {
        // Dropped before the clock starts, so that each run builds the index from nothing and only
        // the building is timed.
        db.exec("DROP INDEX IF EXISTS i");
        const auto start = std::chrono::steady_clock::now();
        db.exec("CREATE INDEX i ON t(k)");
        return seconds_since(start);
    });
}

// How SQLite is given the look-ups: each SELECT on its own with the default page cache, as
// a program that looks one record up at a time; or all of them in one read transaction
// with a page cache that holds the whole database, SQLite's best case.
enum class SqliteSetting { Default, Cached };

// Seconds per look-up of every key in `keys`, `rounds` times, each row's text copied out.
double sqlite_lookups(const fs::path& path, const std::vector<std::string>& keys, int rounds,
                      SqliteSetting setting) {
    Database db(path);
    if (setting == SqliteSetting::Cached) {
        // A negative cache size is in KiB, so this allows 256 MiB.
        db.exec("PRAGMA cache_size = -262144");
        // Holds one read transaction from the first SELECT to the COMMIT, which saves taking and
        // releasing the file lock for each look-up.
        db.exec("BEGIN");
    }
    sqlite3_stmt* select = db.prepare("SELECT line FROM t WHERE k = ?1");
    char line[256];
    long misses = 0;
    const auto pass = [&] {
        for (const std::string& key : keys) {
            sqlite3_bind_text(select, 1, key.data(), kKeyLength, SQLITE_STATIC);
            // Steps once, so only the first row of a key is fetched, as the module reads one
            // record for each FIND_KEY.
            if (sqlite3_step(select) == SQLITE_ROW) {
                const int n = std::min(sqlite3_column_bytes(select, 0), int(sizeof line));
                // The text belongs to SQLite and is valid only until the statement is reset, so it
                // is copied out first. The length is cut to the buffer's 256 bytes.
                std::memcpy(line, sqlite3_column_text(select, 0), std::size_t(n));
            } else {
                ++misses;
            }
            sqlite3_reset(select);
        }
    };
    pass();  // the database in SQLite's cache as far as it takes it
    const double seconds = best_of(3, [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r) pass();
        return seconds_since(start);
    });
    sqlite3_finalize(select);
    if (setting == SqliteSetting::Cached) db.exec("COMMIT");
    // Checked after the timing, so a missing key costs the loop no more than a counter.
    if (misses) fail("SQLite missed keys");
    // With 25 rounds of 4000 keys a run makes 100,000 look-ups, so 0.2 s comes to 2 us each.
    return seconds / (double(rounds) * double(keys.size()));
}

// The run-time --------------------------------------------------------------------------

// Module data.
constexpr uint16_t kData = kernel::cell::kModuleDataStart;
constexpr uint16_t kDataFcb = kData + 2;
// The next item starts 130h, or 304, bytes further on, which leaves 4 bytes spare after the 300.
constexpr uint16_t kIndexFcb = kDataFcb + 0x40;  // 300 bytes: room for the root
constexpr uint16_t kLineVar = kIndexFcb + 0x130, kLineText = kLineVar + 4;
constexpr uint8_t kLineLength = 80;
// The key variable's descriptor is followed directly by the table of all keys, 4000 times 10
// bytes, packed without separators.
constexpr uint16_t kKeyVar = kLineText + kLineLength, kKeys = kKeyVar + 4;
// Stops the build if more or longer keys would reach the end marker cell. The sum is done in int,
// so it can't wrap round at 64 KB and pass by mistake.
static_assert(kKeys + kLookups * kKeyLength < kernel::cell::kDataEndMarker);
// Registers (the run-time's own table): R1 steps through the keys, R2 counts misses.
constexpr uint16_t kR1 = kernel::cell::kInitialRegisterTable + 2;
constexpr uint16_t kR2 = kernel::cell::kInitialRegisterTable + 4;
constexpr uint16_t kOrigin = kernel::code::kModuleCodeStart;

uint8_t lo(uint16_t w) { return uint8_t(w); }
uint8_t hi(uint16_t w) { return uint8_t(w >> 8); }

class RuntimeBench {
public:
    // `cache_bytes`: the session's block cache (korvante --block-cache).
    RuntimeBench(const fs::path& folder, const std::vector<std::string>& keys,
                 std::size_t cache_bytes)
        : app_(options(folder, cache_bytes), console_), keys_(keys) {
        app_.start_up();
    }

    // Seconds per look-up: the module opens both files, then runs FIND_KEY with a read
    // part of the record for every key, `rounds` times. `spent` gets the processor time and
    // the read calls of all the runs, per look-up.
    double lookups(int rounds, uint8_t index_state, Spent& spent) {
        const std::vector<uint8_t> code = module_code(uint16_t(rounds));
        app_.machine().memory.write_block(kernel::seg::kCode, kOrigin, code);
        constexpr int kRuns = 3;
        const Spent before = spent_now();
        const double per_lookup = best_of(kRuns, [&] {
                   place_data(index_state);
                   const auto start = std::chrono::steady_clock::now();
                   const int status = app_.run_at(kOrigin);
                   const double seconds = seconds_since(start);
                   if (status != 0) fail("the module ended with status " + std::to_string(status));
                   if (app_.runtime().data16(kR2) != 0) fail("FIND_KEY missed keys");
                   const std::string& expected = expected_last_line_;
                   std::string got;
                   for (std::size_t i = 0; i < expected.size(); ++i)
                       got += char(app_.runtime().data8(uint16_t(kLineText + i)));
                   if (got != expected) fail("the record read last is \"" + got + "\"");
                   return seconds;
               }) /
               (double(rounds) * double(keys_.size()));
        const Spent all = spent_now() - before;
        const double n = kRuns * double(rounds) * double(keys_.size());
        spent = {all.user / n, all.system / n, all.reads / n};
        return per_lookup;
    }

    // To be set before lookups is called. Left empty, it would match whatever the module read.
    std::string expected_last_line_;

private:
    static core::ApplicationOptions options(const fs::path& folder, std::size_t cache_bytes) {
        core::ApplicationOptions o;
        o.dos.drives['C'] = folder;
        o.dos.block_cache_bytes = cache_bytes;
        return o;
    }

    // DOS control blocks hold a name as 8 plus 3 characters padded with blanks and without the
    // dot: BENCH.TXT is "BENCH   TXT".
    void put_name(uint16_t fcb, const char* name) {
        for (int i = 0; i < 11; ++i) app_.runtime().set_data8(uint16_t(fcb + i), uint8_t(name[i]));
    }

    void place_data(uint8_t index_state) {
        kernel::Runtime& rt = app_.runtime();
        // Clears everything up to the key table, so both control blocks start from zeros, apart
        // from the fields set below.
        rt.memory.fill(kernel::seg::kData, kData, uint16_t(kKeys - kData), 0x00);
        put_name(kDataFcb, "BENCH   TXT");
        put_name(kIndexFcb, "BENCH   IDX");
        datafile::FileControlBlock index(rt, kIndexFcb);
        // The caller's extra state bits are added to the index flag, which is how main times the
        // same look-ups in two ways.
        index.set_state(uint8_t(datafile::FCB_INDEX | index_state));
        // Ties the index to its data file by the address of that file's control block.
        index.set_link(kDataFcb);
        rt.set_data8(kLineVar, 0x00);
        rt.set_data16(uint16_t(kLineVar + 1), kLineText);
        rt.set_data8(uint16_t(kLineVar + 3), kLineLength);
        rt.set_data8(kKeyVar, 0x00);
        rt.set_data16(uint16_t(kKeyVar + 1), kKeys);
        rt.set_data8(uint16_t(kKeyVar + 3), kKeyLength);
        // Key i goes to kKeys + 10 * i, the offset that R1 steps through. The module's loop always
        // runs kLookups times, so the constructor must be given exactly that many keys.
        for (std::size_t i = 0; i < keys_.size(); ++i)
            rt.memory.write_text(kernel::seg::kData, uint16_t(kKeys + i * kKeyLength), keys_[i]);
        rt.set_data16(kR2, 0);
    }

    // The rounds are counted in SI, the keys of a round in CX, and R1 holds the byte offset of the
    // current key. The services called in the loop must preserve SI and CX.
    static std::vector<uint8_t> module_code(uint16_t rounds) {
        std::vector<uint8_t> c;
        const auto add = [&](std::initializer_list<uint8_t> bytes) { c.insert(c.end(), bytes); };
        const auto open = [&](uint16_t fcb) {
            // OPEN_FILE fcb, no error address; a file not found (80h) ends the run.
            add({0xCD, 0x64, kernel::OPEN_FILE, lo(fcb), hi(fcb), 0x00, 0x00});
            // The zero flag means the file was opened, and the jump passes the 3-byte mov and the
            // 2-byte int. Otherwise the program ends with code 1, which lookups reports as a
            // failure.
            add({0x74, 0x05, 0xB8, 0x01, 0x4C, 0xCD, 0x21});  // jz +5; mov ax, 4C01h; int 21h
        };
        open(kDataFcb);
        open(kIndexFcb);
        add({0xBE, lo(rounds), hi(rounds)});  // mov si, rounds
        const std::size_t outer = c.size();
        // Goes back to the first key at the start of each round; the outer jump lands here.
        add({0xC7, 0x06, lo(kR1), hi(kR1), 0x00, 0x00});  // mov word [R1], 0
        add({0xB9, lo(kLookups), hi(kLookups)});           // mov cx, kLookups
        const std::size_t inner = c.size();
        // The line variable back to its full length, which a short record shortens.
        add({0xC6, 0x06, lo(kLineVar + 3), hi(kLineVar + 3), kLineLength});  // mov byte [..], 80
        // FIND_KEY index, var(KEY, R1), READ, var(LINE), LINE_END
        add({0xCD, 0x64, kernel::FIND_KEY, lo(kIndexFcb), hi(kIndexFcb), 0x41, lo(kKeyVar),
             hi(kKeyVar), 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x40, lo(kLineVar),
             hi(kLineVar), 0x3A});
        // When the key was found, the zero flag skips the 4-byte inc, so R2 counts the misses.
        add({0x74, 0x04, 0xFF, 0x06, lo(kR2), hi(kR2)});        // jz +4; inc word [R2]
        // R1 reaches 40,000 after the last key, still within 16 bits. The added byte is
        // sign-extended, so a key length above 127 would step backwards.
        add({0x83, 0x06, lo(kR1), hi(kR1), kKeyLength});        // add word [R1], 10
        // The size is taken before the bytes are appended, so + 2 gives the end of the
        // instruction. The body is 35 bytes, which makes the displacement -37, or DBh.
        add({0xE2, uint8_t(int(inner) - int(c.size() + 2))});   // loop inner
        // Here + 3 covers the dec and the two-byte jump. From the end of the jump back to the
        // reset of R1 is 49 bytes, well within the 128 of a short jump.
        add({0x4E, 0x75, uint8_t(int(outer) - int(c.size() + 3))});  // dec si; jnz outer
        add({0xCD, 0x64, kernel::EXIT});
        return c;
    }

    // Declared before app_, which receives it in the constructor.
    bench::SilentConsole console_;
    core::Application app_;
    std::vector<std::string> keys_;
};

double create_index(const fs::path& data, const fs::path& index) {
    // The key argument comes out as 8:10, column and length. From the second run on the index file
    // already exists, hence --force.
    const std::vector<std::string> args = {
        "create", data.string(), index.string(), "--key",
        std::to_string(kKeyColumn) + ":" + std::to_string(kKeyLength), "--force"};
    return best_of(5, [&] {
        std::ostringstream out, err;
        const auto start = std::chrono::steady_clock::now();
        // The tool runs inside this process, so starting a program isn't part of the time, as it
        // isn't for SQLite.
        const int status = indextool::run_index_tool(args, out, err, indextool::ProgressOutput{});
        const double seconds = seconds_since(start);
        if (status != 0) fail("korvante-index create: " + err.str());
        return seconds;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const std::string arg = argc > 1 ? argv[1] : "25";
    const int rounds = std::atoi(arg.c_str());
    if (arg == "--help" || arg == "-h" || rounds < 1 || rounds > 1000) {
        std::fprintf(arg == "--help" || arg == "-h" ? stdout : stderr,
                     "usage: index-bench [ROUNDS]\n"
                     "Builds a data file of %d records with a %u-byte key and its index, and the\n"
                     "same rows in an SQLite database. Times korvante-index create against\n"
                     "CREATE INDEX, then looks %u keys up ROUNDS times (1-1000, default 25) with\n"
                     "a module's FIND_KEY and a read part of the record, with the default block\n"
                     "cache and with one that holds both files, and with an indexed SELECT of\n"
                     "the same rows. Prints each as time per look-up, look-ups per second and\n"
                     "the ratio to FIND_KEY with the default cache.\n",
                     kRecords, unsigned(kKeyLength), unsigned(kLookups));
        return arg == "--help" || arg == "-h" ? 0 : 2;
    }

    TempFolder folder;
    const fs::path data = folder.path() / "BENCH.TXT", index = folder.path() / "BENCH.IDX";
    const fs::path database = folder.path() / "bench.db";
    const Records records = write_data_file(data);
    load_table(database, records);

    const double create = create_index(data, index);
    const double sqlite_create = sqlite_create_index(database);

    std::vector<std::string> keys;
    std::mt19937 random(7);
    for (uint16_t i = 0; i < kLookups; ++i) keys.push_back(records.keys[random() % kRecords]);
    std::string last_line;  // the record the module reads last: the first of its key
    for (std::size_t i = 0; i < records.keys.size(); ++i)
        if (records.keys[i] == keys.back()) {
            last_line = records.lines[i];
            break;
        }

    // One session after the other: a session holds the files it opened until it ends.
    Spent spent, spent_root_kept, spent_whole;
    double lookup = 0, lookup_root_kept = 0, lookup_whole = 0;
    {
        RuntimeBench runtime(folder.path(), keys, dos::BlockCache::kDefaultBytes);
        runtime.expected_last_line_ = last_line;
        lookup = runtime.lookups(rounds, 0, spent);
        lookup_root_kept = runtime.lookups(rounds, datafile::FCB_RANDOM, spent_root_kept);
    }
    // A cache that holds both files, twice over so that no set of it overflows.
    const std::size_t whole_files = std::size_t(fs::file_size(data) + fs::file_size(index));
    const std::size_t whole_cache = std::min(2 * whole_files, dos::BlockCache::kLargestBytes);
    {
        RuntimeBench runtime(folder.path(), keys, whole_cache);
        runtime.expected_last_line_ = last_line;
        lookup_whole = runtime.lookups(rounds, 0, spent_whole);
    }
    const double sqlite_default = sqlite_lookups(database, keys, rounds, SqliteSetting::Default);
    const double sqlite_cached = sqlite_lookups(database, keys, rounds, SqliteSetting::Cached);

    std::printf("%d records, %u-byte keys; %u keys looked up %d times, best of 3\n", kRecords,
                unsigned(kKeyLength), unsigned(kLookups), rounds);
    std::printf("block cache: %zu KB by default, %zu KB to hold the files (%zu KB)\n",
                dos::BlockCache::kDefaultBytes / 1024, whole_cache / 1024, whole_files / 1024);
    std::printf("\ncreating the index (best of 5):\n");
    std::printf("  %-44s %8.1f ms\n", "korvante-index create (reads the data file)", create * 1e3);
    std::printf("  %-44s %8.1f ms   %.2f x create\n", "SQLite CREATE INDEX", sqlite_create * 1e3,
                sqlite_create / create);
    std::printf("\nlook-ups of a key and its record:\n");
    const auto row = [&](const char* name, double seconds) {
        std::printf("  %-44s %8.2f us  %9.0f /s  %5.2f x FIND_KEY\n", name, seconds * 1e6,
                    1.0 / seconds, seconds / lookup);
    };
    row("FIND_KEY with a read part", lookup);
    row("FIND_KEY with a read part, root kept", lookup_root_kept);
    row("FIND_KEY, a block cache that holds the files", lookup_whole);
    row("SQLite SELECT, each on its own", sqlite_default);
    row("SQLite SELECT, one transaction, all cached", sqlite_cached);
    std::printf("\nwhere a FIND_KEY's processor time goes (all runs, per look-up):\n");
    const auto split = [](const char* name, const Spent& s) {
        const double total = s.user + s.system;
        std::printf("  %-44s %5.2f us in the process, %5.2f us in the system (%2.0f %%), "
                    "%.2f read calls\n",
                    name, s.user * 1e6, s.system * 1e6, total > 0 ? 100 * s.system / total : 0.0,
                    s.reads);
    };
    split("FIND_KEY with a read part", spent);
    split("FIND_KEY with a read part, root kept", spent_root_kept);
    split("FIND_KEY, a block cache that holds the files", spent_whole);
    return 0;
}
