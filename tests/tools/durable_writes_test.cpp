// A module that writes records for ever, stopped before each of its first host writes in
// turn (and a few later ones), as a kill at that moment would stop it: every record it had
// finished writing is in its file, whole, and after them comes the end mark, or the next
// record whole and then the mark. The module notes after each record how many it has
// written (in a random file of its own), so that the test knows which ones were complete.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/built_modules.h"
#include "tools/stopped_runs.h"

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

// How many records the module said it had written: the number in record 0 of the
// progress file, or none before the first.
long records_noted(const fs::path& progress) {
    const std::string text = read_file(progress);
    return text.empty() ? 0 : std::stol(text.substr(0, 7));
}

// Every record up to `complete` is whole. After them comes the end mark, or the next
// record whole and then the mark (the stop came before the module noted it).
void expect_records_whole(const std::string& log, long complete) {
    std::size_t at = 0;
    for (long n = 1; n <= complete; ++n) {
        const std::size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "record " << n << " of " << complete;
        ASSERT_EQ(expand_tabs(log.substr(at, end - at)), record_text(n));
        at = end + 2;
    }
    std::string rest = log.substr(at);
    // Stopped while CREATE_FILE ran: no file yet, or its first block as yet without a mark.
    if (complete == 0 && rest.find_first_not_of('\0') == std::string::npos) return;
    if (const std::size_t end = rest.find("\r\n"); end != std::string::npos &&
                                                      end < rest.find('\x1A')) {
        EXPECT_EQ(expand_tabs(rest.substr(0, end)), record_text(complete + 1));
        rest = rest.substr(end + 2);
    }
    EXPECT_EQ(rest.substr(0, 1), "\x1A") << "after record " << complete;
}

TEST(DurableWrites, EveryFinishedRecordOutlivesAKill) {
    KORVANTE_NEED_BUILT_MODULES();
    // Each of the first writes (the create, records ending inside a block, records
    // crossing into the next one, the progress notes), then a few far into the run.
    std::vector<uint64_t> stops;
    for (uint64_t n = 1; n <= 60; ++n) stops.push_back(n);
    for (const uint64_t n : {150u, 401u, 1000u}) stops.push_back(n);
    long most = 0;
    for (const uint64_t n : stops) {
        TempDir app;
        fs::copy_file(kBuiltModules / "durable" / "ADSTART.OLY", app / "ADSTART.OLY");
        write_file(app / "PROGRESS.DAT", "");
        const RunEnd end =
            run({built_executable("korvante"), "--headless", "--no-printer", app.path().string()}, n);
        ASSERT_TRUE(end.killed) << "the module ended by itself, status " << end.exit_status;

        const long complete = records_noted(app / "PROGRESS.DAT");
        SCOPED_TRACE("stopped before write " + std::to_string(n) + ", " +
                     std::to_string(complete) + " records");
        most = std::max(most, complete);
        expect_records_whole(read_file(app / "LOG.TXT"), complete);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(most, 300);  // the late stops came well into the writing
}

}  // namespace
}  // namespace korvante::testing
