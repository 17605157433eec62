// The module inspector: its report on modules built with the macro package, the header
// problems it finds, the command line, and that no file of any bytes can break it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "module_view/module_image.h"
#include "module_view/report.h"
#include "support/module_file.h"
#include "support/temp_dir.h"
#include "tools/built_modules.h"

namespace korvante::inspect {
namespace {

using korvante::testing::kBuiltModules;
using korvante::testing::module_bytes;
using korvante::testing::read_bytes;
using korvante::testing::TempDir;

// Parses the bytes in memory and returns the report as text, so these tests need neither the
// command nor a module file name. The verdict of write_report goes to sound when the caller passes
// a pointer, and it is written on each such call, so one variable can serve several reports.
std::string report_of(const std::vector<uint8_t>& file, bool* sound = nullptr) {
    std::ostringstream out;
    const bool ok = write_report(out, "TEST.OLY", parse_module(file));
    if (sound) *sound = ok;
    return out.str();
}

// Every expected piece of text stands in the report.
void expect_all(const std::string& report, std::initializer_list<const char*> expected) {
    // Each text may stand anywhere in the report, since their order is not checked. EXPECT lets
    // the loop go on after a miss, so one run names all the missing texts.
    for (const char* text : expected)
        EXPECT_NE(report.find(text), std::string::npos) << text << "\nin\n" << report;
}

// The listed jump targets can be worked out from the bytes: 75 03 at 2F24h ends at 2F26h and lands
// 3 further on, at 2F29h; E8 D7 30 at 2F26h ends at 2F29h, and 2F29h + 30D7h = 6000h.
TEST(Inspector, ReportsHeaderStatementsInstructionsAndDescriptors) {
    KORVANTE_NEED_BUILT_MODULES();
    // Starts as false so that the later EXPECT_TRUE can pass only on a value that write_report
    // gave.
    bool sound = false;
    const std::string report = report_of(read_bytes(kBuiltModules / "chain/ADSTART.OLY"), &sound);
    EXPECT_TRUE(sound);
    // The descriptor is reported as it lies in the file, with length 8 for "SECONDXY". The
    // SET_LENGTH to 6 at 2F51h takes effect only when the module runs, which leaves "SECOND" as
    // the name to chain to.
    expect_all(report, {
             "  data block  load offset 194Eh, ",
             "  entry point 2F15h\n",
             "> 2F15  CD 64 C0 5A 19 19         SCREEN_DEFINE 195Ah, 25\n",
             "  2F1B  CD 64 F8 22 50 41 52 54 ..LOAD_MODULE \"PART\"\n",
             "  2F24  75 03                     jne 2F29h\n",
             "  2F26  E8 D7 30                  call 6000h\n",
             "  2F51  CD 64 A0 4E 19 0F 06      SET_LENGTH var(194Eh), 6\n",
             "  2F58  CD 64 F7 40 4E 19         CHAIN_MODULE var(194Eh)\n",
             "  2F77  CD 64 EF 3A               EXIT\n",
             "  6000h  from the instruction at 2F26h\n",
             "  194Eh  text    text at 1952h, length 8: \"SECONDXY\"\n",
         });
}

// The code after the refused statement at 3000h is not followed, yet 3018h is listed as code
// because SET_ERROR_TRAP names it as the handler. The folded run of nops ends right before that
// statement: 2F2Ah plus 214 (D6h) is 3000h.
TEST(Inspector, FollowsTrapHandlersAndStopsAtRefusedStatements) {
    KORVANTE_NEED_BUILT_MODULES();
    const std::string report = report_of(read_bytes(kBuiltModules / "trap/ADSTART.OLY"));
    expect_all(report, {
             "SET_ERROR_TRAP 3018h, 3128h\n",
             "  2F2A  90                        nop (214 times, to 2FFF)\n",
             "  3000  CD 64 B0                  SERVICE 0B0h\n"
             "        warning: no such statement: the run-time refuses it with ERR_BAD_OPCODE (31h)\n"
             "  3003  CD 64 C1 22 6E 6F 74 20   (not reached)\n",
             "> 3018  BF 72 19                  mov di, 1972h\n",   // the handler
             "  3107  B9 04 00                  mov cx, 4\n",       // the subroutine it calls
             "  3128  B8 2B 31 00 00            (not reached)\n",  // the patch location
         });
}

// The jump table is part of its statement: 4 bytes and three 2-byte targets make 10, so the
// statement at 3000h ends at 300Ah, the very address the table names. Taking the table for
// instructions would garble what follows.
TEST(Inspector, FollowsJumpTablesAndNamesFileControlBlocks) {
    KORVANTE_NEED_BUILT_MODULES();
    const std::string report = report_of(read_bytes(kBuiltModules / "FORMS.OLY"));
    expect_all(report, {
             "> 3000  CD 64 10 33 0A 30 0A 30 ..JUMP_ON_REGISTER R3, 300Ah, 300Ah, 300Ah\n",
             "> 300A  C7 06 22 00 00 21         mov word [22h], 2100h\n",
             "READ_RECORD 2040h, NOPOS, var(2000h), column(0Ah), var(2010h), LINE_END\n",
             "READ_RECORD 2080h, record(5, R3), var(2000h), LINE_OPEN\n",
             "FIND_KEY 20C0h, NEXT_ENTRY, READ, var(2000h), column(14h), var(2010h), LINE_END\n",
             "LOCK_CONTROL 2040h, 2, NOPOS, column(0Ah), \"A\", \"B\"\n",
             "APPEND_RECORD 20C0h, \"x\", var(2000h), LINE_END\n",
             "DELETE_KEY 20C0h, CURRENT_ENTRY\n",
             "  3456h  named by the statement at ",  // trap handler and error address
             "  2030h  screen  column 5, row 3, length 10, numeric with 2 decimals, auto exit\n",
             "  2040h  \"CUST.DAT\", data file, path slot 3, no cache, no tabs\n",
             "  20C0h  \"CUST.IDX\", index file of the data file at 2040h, path slot 0\n",
         });
}

// The sample application: the shared variable, the entry field and the chain by name in
// ADSTART, and GREET's data block after the variable it reads.
TEST(Inspector, ReportsOnTheHelloSample) {
    // The two modules share the variable at 194Eh: 4 descriptor bytes and 20 of text end at 1965h,
    // so GREET's data block starts at 1966h and loading it leaves the name in place. For GREET
    // that variable lies outside its own block, which the report says while still calling the
    // module sound.
    KORVANTE_NEED_BUILT_MODULES();
    const auto hello = std::filesystem::path(KORVANTE_SOURCE_DIR) / "samples" / "hello";
    bool sound = false;
    expect_all(report_of(read_bytes(hello / "ADSTART.OLY"), &sound),
               {"  data block  load offset 194Eh, ", "CD 64 C2 40 62 21 3A      INPUT var(2162h)\n",
                "TEXT_COMPARE var(2162h), \"                    \"\n",
                "TEXT_MOVE var(194Eh), var(2162h)\n", "CHAIN_MODULE var(1966h)\n",
                "  194Eh  text    text at 1952h, length 20: \"                    \"\n",
                "  1966h  text    text at 196Ah, length 8: \"GREET   \"\n",
                "  2162h  screen  column 9, row 5, length 20\n"});
    EXPECT_TRUE(sound);
    expect_all(report_of(read_bytes(hello / "GREET.OLY"), &sound),
               {"  data block  load offset 1966h, ", "  2F2E  E2 F7                     loop 2F27h\n",
                "SET_LENGTH var(194Eh), R1\n",
                "DISPLAY at(2, 3), \"Hello, \", var(194Eh), \"! Welcome to KORVANTE.\"\n",
                "  194Eh  outside the data block\n"});
    EXPECT_TRUE(sound);
}

// One module file and the text its only header problem must contain. The text may be just a part
// of the full message.
struct HeaderCase {
    const char* what;
    std::vector<uint8_t> file;
    const char* warning;  // nullptr: sound
};

// Each unsound file must give exactly one problem, so a case has to break one rule and keep clear
// of the others. The address cases sit near the limits: 4 bytes at FDD0h end at FDD3h, one past
// FDD2h, and 11h bytes at FDE0h end at FDF0h, one past FDEFh.
TEST(Inspector, HeaderProblems) {
    // A single EXIT statement of 4 bytes. The expected texts count on that length, as in the code
    // block 2000h-2003h.
    const std::vector<uint8_t> exit_code = {0xCD, 0x64, 0xEF, 0x3A};
    // Drops the last n bytes of a copy; n must not exceed the file's size, or the subtraction
    // wraps around. With 10 data and 4 code bytes, cutting 10 takes all the code and 6 of the
    // data, which leaves the 4 data bytes the message names.
    auto cut = [](std::vector<uint8_t> file, std::size_t n) {
        file.resize(file.size() - n);
        return file;
    };
    const HeaderCase cases[] = {
        {"sound", module_bytes(0x194E, {1, 2}, 0x2F15, exit_code), nullptr},
        {"empty file", {}, "the file holds 0 bytes, fewer than the 8 of a module header"},
        {"short header", {0x4E, 0x19, 0, 0, 0x15}, "the file holds 5 bytes, fewer than"},
        {"data cut short", cut(module_bytes(0x194E, std::vector<uint8_t>(10), 0x2F15, exit_code), 10),
         "the file ends 4 bytes into the data block of 10: the run-time refuses to load it"},
        {"code cut short", cut(module_bytes(0x194E, {}, 0x2F15, exit_code), 1),
         "the file ends 3 bytes into the code block of 4"},
        {"data over the cells", module_bytes(0x1000, {1}, 0x2F15, exit_code),
         "the run-time refuses to load it: its data block (1000h-1000h) would lie over the "
         "run-time's own cells, below 194Eh"},
        {"data past its area", module_bytes(0xFDD0, std::vector<uint8_t>(4), 0x2F15, exit_code),
         "the data block (0FDD0h-0FDD3h) runs past 0FDD2h, over the end marker at 0FDD3h (the "
         "run-time loads it"},
        {"data over the run-time's code", module_bytes(0xFDE0, std::vector<uint8_t>(0x11), 0x2F15, exit_code),
         "refuses to load it: its data block (FDE0h-FDF0h) would run past FDEFh, over the "
         "run-time's code"},
        {"data past the segment", module_bytes(0xFFF0, std::vector<uint8_t>(0x20), 0x2F15, exit_code),
         "refuses to load it: its data block (FFF0h-1000Fh) would run past the end of its 64 KB "
         "segment"},
        {"code over the run-time", module_bytes(0x194E, {}, 0x2000, exit_code),
         "refuses to load it: its code block (2000h-2003h) would lie over the run-time's own "
         "code, below 2F15h"},
        {"code past its area", module_bytes(0x194E, {}, 0xFD22, exit_code),
         "the code block (0FD22h-0FD25h) runs past 0FD24h, over the end marker"},
        {"no code", module_bytes(0x194E, {}, 0x2F15, {}),
         "the code block is empty: the entry point 2F15h runs whatever lies there"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto problems = header_problems(parse_module(c.file));
        if (!c.warning) {
            // The streamed message is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(problems.empty()) << problems.front();
            continue;
        }
        // ASSERT leaves the test here on a wrong count, which keeps the problems[0] below within
        // the list.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.warning), std::string::npos) << problems[0];
        // Starts as true, the opposite of what is expected, so a flag left unwritten would fail
        // the check.
        bool sound = true;
        // The full report must repeat the problem word for word after "warning: ", and its verdict
        // must agree with the list from header_problems.
        EXPECT_NE(report_of(c.file, &sound).find("warning: " + problems[0]), std::string::npos);
        EXPECT_FALSE(sound);
    }
}

// Random files, random code behind sound headers, and every cut of a real module: each
// gets a report, none crashes or hangs (the sanitizer build runs this too).
TEST(Inspector, SurvivesAnyBytes) {
    // The fixed seed gives the same bytes on each run, so an input that crashes the inspector can
    // be met again.
    std::mt19937 random(12);
    auto random_bytes = [&](std::size_t n) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = uint8_t(random());
        return bytes;
    };
    // Lengths run from 0 to 699, so files shorter than the 8-byte header occur too. The reports
    // are thrown away: returning at all is the test.
    for (int i = 0; i < 300; ++i) report_of(random_bytes(random() % 700));
    // Both blocks stay inside their areas here (at most 2000 bytes of code from 2F15h), so the
    // header raises no problem and the random bytes get as far as the code listing.
    for (int i = 0; i < 300; ++i)
        report_of(module_bytes(0x194E, random_bytes(random() % 64), 0x2F15,
                               random_bytes(1 + random() % 2000)));
    // A whole code segment of random bytes, loaded to wrap past FFFFh.
    report_of(module_bytes(0x194E, {}, 0x8000, random_bytes(0xFFFF)));
    // Code that is nothing but service calls with random operands.
    std::vector<uint8_t> calls;
    // Each call gets 0 to 11 operand bytes whatever its opcode wants, so operands may run into the
    // next call or fall short. At 14 bytes a call at most, the block stays below 28000 bytes and
    // fits its area from 2F15h.
    for (int i = 0; i < 2000; ++i) {
        calls.insert(calls.end(), {0xCD, 0x64, uint8_t(random())});
        const auto operands = random_bytes(random() % 12);
        calls.insert(calls.end(), operands.begin(), operands.end());
    }
    report_of(module_bytes(0x194E, {}, 0x2F15, calls));

    // Comes after the random inputs, which need no built module, so those have already run
    // whatever this check decides.
    KORVANTE_NEED_BUILT_MODULES();
    const auto forms = read_bytes(kBuiltModules / "FORMS.OLY");
    // Cuts at each length from 0 to 64, which covers the header and the bytes just behind it, then
    // at 71, 78 and so on in steps of 7 to keep the number of reports down.
    for (std::size_t n = 0; n <= forms.size(); n += n < 64 ? 1 : 7)
        report_of(std::vector<uint8_t>(forms.begin(), forms.begin() + std::ptrdiff_t(n)));
}

// The exit status, or -1 when the command could not be started or did not exit normally; output
// holds standard output and standard error together.
struct CommandRun {
    int status;
    std::string output;
};

// The arguments reach the shell unquoted, so a blank separates two files, as the last case below
// needs. A path that itself holds a blank or a shell character would be split or changed.
CommandRun inspect_command(const std::string& arguments) {
    const std::string command = std::string(KORVANTE_BIN_DIR) + "/korvante-inspect " + arguments + " 2>&1";
    CommandRun run{-1, ""};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Reads until fread returns 0, so the command can finish writing before pclose waits for it.
    // Appending by count keeps zero bytes in the output.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command killed by a signal gives -1, which matches no expected status, so a crash fails
    // the test.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(InspectorCommand, ExitStatusAndMessages) {
    TempDir dir;
    korvante::testing::write_file(dir / "SHORT.OLY", "abc");
    const auto sound = module_bytes(0x194E, {}, 0x2F15, {0xCD, 0x64, 0xEF, 0x3A});
    korvante::testing::write_file(dir / "GOOD.OLY", std::string(sound.begin(), sound.end()));
    const struct {
        std::string arguments;
        int status;
        std::string output;
    } cases[] = {
        {"--help", 0, "Usage: korvante-inspect [--help | --version] FILE.OLY..."},
        {"--version", 0, "korvante-inspect " KORVANTE_VERSION "\n"},
        {"", 2, "korvante-inspect: no module file given (see --help)"},
        {"--frobnicate", 2, "korvante-inspect: unknown option --frobnicate (see --help)"},
        {(dir / "NONE.OLY").string(), 2, "cannot read " + (dir / "NONE.OLY").string() + ": No such file"},
        {dir.path().string(), 2, ": it is a directory"},
        {(dir / "SHORT.OLY").string(), 1, "warning: the file holds 3 bytes, fewer than the 8"},
        {(dir / "GOOD.OLY").string(), 0, "2F15  CD 64 EF 3A               EXIT"},
        {(dir / "GOOD.OLY").string() + " " + (dir / "SHORT.OLY").string(), 1, "Module "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = inspect_command(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace korvante::inspect
