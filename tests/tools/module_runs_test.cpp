// Modules written with the macro package, run by the korvante command headless: the
// screens they leave at each keyboard wait and at the end, and the exit status.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command_output.h"
#include "support/temp_dir.h"
#include "tools/built_modules.h"

namespace korvante::testing {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Row r of a screen file, without its trailing blanks.
std::string row(const std::vector<std::string>& screen, std::size_t r) {
    if (r >= screen.size()) return "(no row " + std::to_string(r) + ")";
    std::string s = screen[r];
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// One headless run of an application built into test-modules/<app> (or of one in another
// directory): its modules are copied into a fresh directory, the keys typed, the screens
// kept.
class ModuleRun : public ::testing::Test {
protected:
    int run(const std::string& app, const std::string& keys) {
        return run_in(kBuiltModules / app, keys);
    }
    int run_in(const fs::path& app, const std::string& keys) {
        for (const auto& entry : fs::directory_iterator(app))
            fs::copy_file(entry.path(), dir / entry.path().filename().string());
        const std::string korvante = std::string(KORVANTE_BIN_DIR) + "/korvante";
        if (::access(korvante.c_str(), X_OK) != 0) {
            ADD_FAILURE() << "no korvante executable at " << korvante;
            return -1;
        }
        fs::create_directory(out / "waits");
        const std::string command =
            quoted(korvante) + " --headless --no-printer --keys " + quoted(keys) +
            " --screen " + quoted((out / "final.txt").string()) + " --attrs " +
            quoted((out / "attrs.txt").string()) + " --screen-at-wait " +
            quoted((out / "waits").string()) + " " + quoted(dir.path().string()) + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::vector<std::string> wait_screen(int n) {
        char name[32];
        std::snprintf(name, sizeof name, "screen-%04d.txt", n);
        return read_lines(out / "waits" / name);
    }
    std::vector<std::string> final_screen() { return read_lines(out / "final.txt"); }
    int wait_count() {
        return int(std::distance(fs::directory_iterator(out / "waits"), fs::directory_iterator()));
    }
    std::vector<std::string> final_attrs() { return read_lines(out / "attrs.txt"); }

    TempDir dir, out;
};

TEST_F(ModuleRun, FormWithMarksVariablesLengthsAndScrolling) {
    KORVANTE_NEED_BUILT_MODULES();
    ASSERT_EQ(run("screen", "k"), 3) << "the module waits for a second key";

    const auto first = wait_screen(1);
    EXPECT_EQ(row(first, 0), "Row 0");
    EXPECT_EQ(row(first, 1), "Title:     ABCDE   REV");  // marks show as blanks
    EXPECT_EQ(row(first, 2), "Name:     ABC");            // SET_LENGTH cut the variable to 3
    EXPECT_EQ(row(first, 3), "Length:   3         done");  // GET_LENGTH gave R4 = 3
    EXPECT_EQ(row(first, 4), "Key:");

    // The key reached the module; the clear wiped row 0; SCREEN_SCROLL 2 shows rows 2-26.
    const auto last = final_screen();
    EXPECT_EQ(row(last, 0), "Name:     ABC");
    EXPECT_EQ(row(last, 2), "Key:      k");
    EXPECT_EQ(row(last, 24), "Last row");

    // Attributes of display row 1 (image row 3): the highlight went to the literal "done",
    // not to the variable before it.
    const auto attrs = final_attrs();
    ASSERT_GE(attrs.size(), 2u);
    EXPECT_EQ(attrs[1].substr(2 * 10, 2), "07");
    EXPECT_EQ(attrs[1].substr(2 * 20, 8), "70707070");
}

TEST_F(ModuleRun, TrapHandlerGetsTheCodeAndThePatchThenTheFatalReport) {
    KORVANTE_NEED_BUILT_MODULES();
    EXPECT_EQ(run("trap", "x"), 4);
    // The refused call's opcode byte lies at 3002h; AX and R0 hold the code.
    EXPECT_EQ(row(wait_screen(1), 0), "AX=0031 R0=0031 @3002");
    // With the trap cleared the same refusal ends the program, report number 123.
    EXPECT_EQ(row(final_screen(), 0), "ERROR 31 00123 3102");
}

TEST_F(ModuleRun, LoadCallChainAndExit) {
    KORVANTE_NEED_BUILT_MODULES();
    EXPECT_EQ(run("chain", "x"), 0);
    const auto waiting = wait_screen(1);
    EXPECT_EQ(row(waiting, 0), "ADSTART");
    EXPECT_EQ(row(waiting, 1), "PART called");        // LOAD_MODULE, then a call into it
    EXPECT_EQ(row(waiting, 2), "MISSING not found");  // status 80h: the caller goes on
    EXPECT_EQ(row(waiting, 3), "");                   // the chain by variable name worked
    EXPECT_EQ(row(waiting, 4), "SECOND running");
    for (std::size_t r = 0; r < 25; ++r) EXPECT_EQ(row(final_screen(), r), "") << r;  // EXIT
}

// The report's offset is that of the failing statement's opcode byte in the module's own
// code, two bytes past the INT 64h at which the inspector lists the statement.
TEST_F(ModuleRun, TheFatalReportNamesTheFailingStatementOfTheChainedModule) {
    KORVANTE_NEED_BUILT_MODULES();
    EXPECT_EQ(run("report", ""), 4);
    const std::string report = row(final_screen(), 0);
    ASSERT_EQ(report.substr(0, 15), "ERROR 35 00042 ") << report;
    const unsigned opcode_at = unsigned(std::stoul(report.substr(15), nullptr, 16));
    const std::string inspect = std::string(KORVANTE_BIN_DIR) + "/korvante-inspect ";
    const std::string listing =
        command_output(inspect + (kBuiltModules / "report" / "BROKEN.OLY").string());
    char line[32];
    std::snprintf(line, sizeof line, "\n  %04X  CD 64 C1 40 ", opcode_at - 2);
    const std::size_t at = listing.find(line);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << listing;
    EXPECT_NE(listing.substr(at, 60).find("DISPLAY var(3000h)"), std::string::npos);
}

// The sample application of samples/hello: the form, the name typed (entry turns the
// letters' case, so "ada" is stored as ADA), the greeting by the second module, and EXIT.
TEST_F(ModuleRun, TheHelloSampleAsksForANameAndGreets) {
    KORVANTE_NEED_BUILT_MODULES();
    const fs::path hello = fs::path(KORVANTE_SOURCE_DIR) / "samples" / "hello";
    const struct {
        const char* keys;
        std::string typed;
        bool asked_again;  // Enter on the empty field first
    } cases[] = {
        {"ada{Enter}x", "ADA", false},
        {"{Enter}Jo  Li{Enter}x", "jO  lI", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove_all(out / "waits");
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
        ASSERT_EQ(run_in(hello, c.keys), 0);
        const auto form = wait_screen(1);
        EXPECT_EQ(row(form, 1), "  KORVANTE sample: hello");
        EXPECT_EQ(row(form, 3), "  What is your name?");
        EXPECT_EQ(row(form, 5), "  Name:");
        const int waits = wait_count();
        const auto before_enter = wait_screen(waits - 1);  // the name typed, Enter next
        EXPECT_EQ(row(before_enter, 5), "  Name:  " + c.typed);
        EXPECT_EQ(row(before_enter, 9), c.asked_again ? "  Please type a name first." : "");
        const auto greeting = wait_screen(waits);  // GREET waits for its key
        EXPECT_EQ(row(greeting, 1), "  KORVANTE sample: hello");
        EXPECT_EQ(row(greeting, 3), "  Hello, " + c.typed + "! Welcome to KORVANTE.");
        EXPECT_EQ(row(greeting, 5), "  Press a key to finish.");
        for (std::size_t r = 0; r < 25; ++r) EXPECT_EQ(row(final_screen(), r), "") << r;
    }
}

TEST_F(ModuleRun, TextFilesThroughTheHost) {
    KORVANTE_NEED_BUILT_MODULES();
    // A text file as a host editor leaves it: line feeds only, a TAB, an empty line, a line
    // longer than the variable and than a block, no end mark, and a last line without its
    // line end.
    const std::string long_line(300, 'x');
    write_file(dir / "HOST.TXT",
               "first line\nsecond\twith a tab\n\n" + long_line + "\nlast line");
    ASSERT_EQ(run("textfiles", "x"), 0);

    // What the module wrote reads on the host as CR LF lines with TABs for the runs of
    // blanks that reach a multiple of 8 columns, then the end mark, in whole blocks.
    const std::string written = read_file(dir / "OUT.TXT");
    const std::string text = "CUSTOMERSmith\t     12.50\r\n"
                             "A\tB\t C\r\n"
                             "no blanks\r\n\x1A";
    ASSERT_EQ(written.size(), 250u);
    EXPECT_EQ(written.substr(0, text.size()), text);
    EXPECT_EQ(written.substr(text.size()), std::string(250 - text.size(), '\0'));

    // The host's file reads line by line, TABs expanded, and ends where its bytes end; its
    // last line comes with the end of the file.
    const auto screen = wait_screen(1);
    EXPECT_EQ(row(screen, 0), "first line");
    EXPECT_EQ(row(screen, 1), "second  with a tab");
    EXPECT_EQ(row(screen, 2), "");
    EXPECT_EQ(row(screen, 3), std::string(60, 'x'));
    EXPECT_EQ(row(screen, 4), "END:last line");
    EXPECT_EQ(row(screen, 24), "");  // no error
}

TEST_F(ModuleRun, KeyFilesThroughTheHost) {
    KORVANTE_NEED_BUILT_MODULES();
    // A data file made on the host and its index, made by the index tool.
    write_file(dir / "CUST.TXT",
               "CCC.third\r\nAAA.first\r\nBBB.second\r\nEEE.fifth\r\n\x1A");
    const std::string tool = std::string(KORVANTE_BIN_DIR) + "/korvante-index";
    const std::string create = quoted(tool) + " create " + quoted((dir / "CUST.TXT").string()) +
                               " " + quoted((dir / "CUST.IDX").string()) + " --key 1:3 >/dev/null";
    ASSERT_EQ(std::system(create.c_str()), 0);
    ASSERT_EQ(run("keyfiles", "x"), 0);

    // Read through the index in key order: the appended customer in its place, the deleted
    // key gone.
    const auto screen = wait_screen(1);
    EXPECT_EQ(row(screen, 0), "AAA.first");
    EXPECT_EQ(row(screen, 1), "CCC.third");
    EXPECT_EQ(row(screen, 2), "DDD.a.new.customer");
    EXPECT_EQ(row(screen, 3), "EEE.fifth");
    EXPECT_EQ(row(screen, 4), "END");
    EXPECT_EQ(row(screen, 24), "");  // no error
    std::string data =
        "CCC.third\r\nAAA.first\r\nBBB.second\r\nEEE.fifth\r\nDDD.a.new.customer\r\n\x1A";
    data.resize(250, '\0');
    EXPECT_EQ(read_file(dir / "CUST.TXT"), data);
    // The index the run left is sound, and every entry in use names its record.
    const std::string check = quoted(tool) + " check " + quoted((dir / "CUST.IDX").string()) +
                              " --data " + quoted((dir / "CUST.TXT").string()) +
                              " --key 1:3 >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
}  // namespace korvante::testing
