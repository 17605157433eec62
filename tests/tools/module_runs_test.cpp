// Modules written with the macro package, run by the korvante command headless: the
// screens they leave at each keyboard wait and at the end, and the exit status.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// One headless run of an application built into test-modules/<app>: its modules are
// copied into a fresh directory, the keys typed, the screens kept.
class ModuleRun : public ::testing::Test {
protected:
    int run(const std::string& app, const std::string& keys) {
        for (const auto& entry : fs::directory_iterator(kBuiltModules / app))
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

}  // namespace
}  // namespace korvante::testing
