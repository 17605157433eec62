// A workload of record and key statements stopped before each of its host writes in
// turn, as a kill or a power cut (with --sync) may stop it: after every stop the index
// checks clean against its data file, the data file's text ends in an end mark after
// whole records, and a further run works on both without an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_output.h"
#include "support/temp_dir.h"
#include "tools/built_modules.h"
#include "tools/stopped_runs.h"

namespace korvante::testing {
namespace {

namespace fs = std::filesystem;

// The data file before the workload: three records and the end mark, and its index.
void make_files(const fs::path& dir) {
    fs::copy_file(kBuiltModules / "crash" / "ADSTART.OLY", dir / "ADSTART.OLY");
    write_file(dir / "WORK.TXT", "KEY050 first\r\nKEY160 second\r\nKEY200 third\r\n\x1A");
    ASSERT_TRUE(run({built_executable("korvante-index"), "create", (dir / "WORK.TXT").string(),
                     (dir / "WORK.IDX").string(), "--key", "1:6"})
                    .exited_with(0));
}

RunEnd workload(const fs::path& dir, uint64_t stop_before, bool sync = false) {
    std::vector<std::string> args = {built_executable("korvante"), "--headless", "--no-printer"};
    if (sync) args.push_back("--sync");
    args.push_back(dir.string());
    return run(args, stop_before);
}

bool index_checks_clean(const fs::path& dir) {
    return run({built_executable("korvante-index"), "check", (dir / "WORK.IDX").string(),
                "--data", (dir / "WORK.TXT").string(), "--key", "1:6"})
        .exited_with(0);
}

// The text up to the first end mark is whole records.
bool ends_in_mark_after_whole_records(const std::string& data) {
    const std::size_t mark = data.find('\x1A');
    if (mark == std::string::npos) return false;
    return mark == 0 || data.compare(mark - 2, 2, "\r\n") == 0;
}

// Whether two entries in use name the same record (an entry carried from one block of a
// leaf chain into the next, in both).
bool an_entry_is_there_twice(const fs::path& dir) {
    std::istringstream csv(command_output(shell_quoted(built_executable("korvante-index")) +
                                          " dump --csv " + shell_quoted((dir / "WORK.IDX").string())));
    std::set<std::string> records;
    for (std::string line; std::getline(csv, line);) {
        // block,role,level,byte,kind,value,key,key_hex,path_slot,record_block,record_position
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        if (f.size() >= 11 && f[4] == "key" && !records.insert(f[9] + "/" + f[10]).second)
            return true;
    }
    return false;
}

// Whether every record of the data file is whole: the three it began with, or a key, a
// blank and one of the workload's two fillers (TABs for its blanks).
bool records_whole(const std::string& data) {
    const std::string filler =
        "of the crash run: a record long enough to cross from one block into the next one, as "
        "records often do.";
    const std::string rewritten =
        "REWRITTEN IN PLACE: the same length as before, so that the record keeps its place and "
        "its key columns.";
    std::istringstream lines(data.substr(0, data.find('\x1A')));
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        if (n < 3) continue;
        std::string text;
        for (const char c : line.substr(0, line.find('\r'))) {
            if (c != '\t') text += c;
            else do text += ' '; while (text.size() % 8 != 0);
        }
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.size() < 7 || (text.substr(7) != filler && text.substr(7) != rewritten))
            return false;
    }
    return true;
}

// A program that opens both files and closes them again, run in `dir`.
bool opened_and_closed(const fs::path& dir) {
    fs::copy_file(kBuiltModules / "crash-open" / "ADSTART.OLY", dir / "ADSTART.OLY",
                  fs::copy_options::overwrite_existing);
    const bool opened = workload(dir, 0).exited_with(0);
    fs::copy_file(kBuiltModules / "crash" / "ADSTART.OLY", dir / "ADSTART.OLY",
                  fs::copy_options::overwrite_existing);
    return opened;
}

// What is wrong with the files after a stop, or empty: the index checks clean against
// the data file, which ends in a mark after whole records; once opened (which finishes a
// change a journal holds), every record is whole, no entry is there twice and no journal
// is left; and a further run works on them.
std::string damage_after_stop(const fs::path& dir) {
    if (!index_checks_clean(dir)) return "the index does not check clean";
    if (!ends_in_mark_after_whole_records(read_file(dir / "WORK.TXT")))
        return "the data file has no end mark after whole records";
    if (!opened_and_closed(dir)) return "the files do not open";
    if (!records_whole(read_file(dir / "WORK.TXT"))) return "a record is not whole";
    if (an_entry_is_there_twice(dir)) return "an entry is in the index twice";
    for (const char* journal : {"WORK.TX$", "WORK.ID$"})
        if (fs::exists(dir / journal)) return std::string("opening them left ") + journal;
    if (!index_checks_clean(dir)) return "the index does not check clean once opened";
    if (!workload(dir, 0).exited_with(0)) return "a further run failed";
    if (!index_checks_clean(dir)) return "the index does not check clean after a further run";
    return {};
}

// Stops the workload before each of its writes until it runs to its end; returns how many
// stop points there were and describes every damaged one in `damage`.
int stop_at_every_write(bool sync, std::vector<std::string>& damage) {
    TempDir start;
    make_files(start.path());
    for (uint64_t n = 1;; ++n) {
        TempDir dir;
        for (const char* name : {"ADSTART.OLY", "WORK.TXT", "WORK.IDX"})
            fs::copy_file(start / name, dir / name);
        const RunEnd end = workload(dir.path(), n, sync);
        if (!end.killed) {
            EXPECT_TRUE(end.exited_with(0)) << "the workload failed without a stop";
            return int(n - 1);
        }
        if (const std::string what = damage_after_stop(dir.path()); !what.empty())
            damage.push_back("stop before write " + std::to_string(n) + ": " + what);
    }
}

TEST(CrashPoints, EveryStopBetweenTwoWritesLeavesFilesThatCheckCleanAndWorkOn) {
    KORVANTE_NEED_BUILT_MODULES();
    std::vector<std::string> damage;
    const int stops = stop_at_every_write(false, damage);
    std::printf("%d stop points, %zu damaged\n", stops, damage.size());
    // The workload writes records that cross blocks, keys that make an overflow block and
    // shift along its chain, and deletes: a hundred writes or so.
    EXPECT_GT(stops, 90);
    for (const std::string& d : damage) ADD_FAILURE() << d;
}

// The names in the directory.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// CREATE_FILE over a file of records, then one record written, stopped before each host
// write in turn: the file is the old one, the new one with its end mark, or the new one
// with the record, never empty or without a mark; it opens; and the next run, whose
// create removes what the stop left beside it, works on it.
TEST(CrashPoints, AStopInACreateLeavesTheOldFileOrTheNewOneWhole) {
    KORVANTE_NEED_BUILT_MODULES();
    TempDir start;
    make_files(start.path());
    const fs::path create = kBuiltModules / "crash-create" / "ADSTART.OLY";
    fs::copy_file(create, start / "ADSTART.OLY", fs::copy_options::overwrite_existing);
    const std::string before = read_file(start / "WORK.TXT");
    const auto block = [](const std::string& text) { return text + std::string(250 - text.size(), '\0'); };
    const std::set<std::string> sound = {before, block("\x1A"), block("MADE AFRESH\r\n\x1A")};
    int stops = 0;
    for (uint64_t n = 1;; ++n) {
        TempDir dir;
        for (const char* name : {"ADSTART.OLY", "WORK.TXT", "WORK.IDX"})
            fs::copy_file(start / name, dir / name);
        const RunEnd end = workload(dir.path(), n);
        if (!end.killed) {
            EXPECT_TRUE(end.exited_with(0)) << "the create failed without a stop";
            EXPECT_EQ(read_file(dir / "WORK.TXT"), block("MADE AFRESH\r\n\x1A"));
            break;
        }
        ++stops;
        SCOPED_TRACE("stop before write " + std::to_string(n));
        EXPECT_EQ(sound.count(read_file(dir / "WORK.TXT")), 1u);
        EXPECT_TRUE(opened_and_closed(dir.path()));
        fs::copy_file(create, dir / "ADSTART.OLY", fs::copy_options::overwrite_existing);
        EXPECT_TRUE(workload(dir.path(), 0).exited_with(0));
        EXPECT_EQ(read_file(dir / "WORK.TXT"), block("MADE AFRESH\r\n\x1A"));
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"ADSTART.OLY", "WORK.TXT", "WORK.IDX"}));
    }
    // Making the file and writing the record: three host writes at least.
    EXPECT_GE(stops, 3);
}

// A journal left beside an index that the index tool then makes afresh belongs to a file
// that is no more: the next open drops it and leaves the new index as it is.
TEST(CrashPoints, AJournalBesideAnIndexMadeAfreshIsDropped) {
    KORVANTE_NEED_BUILT_MODULES();
    TempDir start;
    make_files(start.path());
    for (uint64_t n = 1;; ++n) {
        TempDir dir;
        for (const char* name : {"ADSTART.OLY", "WORK.TXT", "WORK.IDX"})
            fs::copy_file(start / name, dir / name);
        ASSERT_TRUE(workload(dir.path(), n).killed) << "no stop left a journal beside the index";
        // A whole journal, the stop before the first block written in place.
        if (!fs::exists(dir / "WORK.ID$") || fs::file_size(dir / "WORK.ID$") < 250) continue;
        ASSERT_TRUE(run({built_executable("korvante-index"), "rebuild", (dir / "WORK.IDX").string(),
                         "--data", (dir / "WORK.TXT").string(), "--key", "1:6"})
                        .exited_with(0));
        const std::string rebuilt = read_file(dir / "WORK.IDX");
        ASSERT_TRUE(opened_and_closed(dir.path()));
        EXPECT_FALSE(fs::exists(dir / "WORK.ID$"));
        EXPECT_EQ(read_file(dir / "WORK.IDX"), rebuilt);
        EXPECT_TRUE(index_checks_clean(dir.path()));
        return;
    }
}

}  // namespace
}  // namespace korvante::testing
