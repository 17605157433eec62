// The terminal front end for real: korvante inside a detached tmux session of 80x25.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/command_output.h"
#include "support/entry_form.h"
#include "support/printed_report.h"
#include "support/printing_module.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace korvante::host {
namespace {

using namespace std::chrono_literals;
using korvante::testing::TempDir;
using korvante::testing::Tmux;

std::string quoted(const std::string& text) { return korvante::testing::shell_quoted(text); }

// The korvante executable; empty when it or tmux is missing.
std::string korvante_for_tmux() {
    const std::string korvante = std::string(KORVANTE_BIN_DIR) + "/korvante";
    if (::access(korvante.c_str(), X_OK) != 0 || !korvante::testing::have_tmux())
        return {};
    return korvante;
}

TEST(TerminalFrontEnd, ShowsTheScreenTakesAKeyAndLeavesTheTerminalSane) {
    const std::string korvante = korvante_for_tmux();
    if (korvante.empty())
        GTEST_SKIP() << "needs tmux and the korvante executable";
    TempDir app;
    const std::string pid_file = (app / "pid").string();
    const std::string message = "KORVANTE system not found. Check current device or PATH command.";
    // korvante in the background of a shell that reports how it ended and how the
    // terminal was left.
    const std::string script = quoted(korvante) + " " + quoted(app.path().string()) +
                               " </dev/tty & echo $! > " + quoted(pid_file) +
                               "; wait $!; echo EXIT=$?; stty -a; echo STTY-DONE; sleep 30";

    {
        Tmux tmux;
        tmux.start(script);
        std::string shown = tmux.wait_for(message);
        ASSERT_NE(shown.find(message), std::string::npos) << shown;
        EXPECT_NE(shown.find("D A T A   M A N A G E M E N T"), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\xEF'), std::string::npos) << "no replacement glyphs: " << shown;

        tmux.send("x");
        shown = tmux.wait_for("STTY-DONE");
        EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(message), std::string::npos) << "the program cleared the screen";
        EXPECT_NE(shown.find(" icanon"), std::string::npos) << shown;
        EXPECT_NE(shown.find(" echo "), std::string::npos) << shown;
    }
    {
        // Ended by a signal while it waits: the terminal comes back all the same.
        Tmux tmux;
        std::filesystem::remove(pid_file);
        tmux.start(script);
        ASSERT_NE(tmux.wait_for(message).find(message), std::string::npos);
        const int pid = std::stoi(testing::read_file(pid_file));
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGTERM);
        const std::string shown = tmux.wait_for("STTY-DONE");
        EXPECT_NE(shown.find("EXIT=143"), std::string::npos) << shown;
        EXPECT_NE(shown.find(" icanon"), std::string::npos) << shown;
        EXPECT_NE(shown.find(" echo "), std::string::npos) << shown;
    }
}

// A terminal that cannot draw the screen is refused at once, not run blind.
TEST(TerminalFrontEnd, RefusesTerminalsThatCannotPlaceTheCursor) {
    const std::string korvante = korvante_for_tmux();
    if (korvante.empty())
        GTEST_SKIP() << "needs tmux and the korvante executable";
    TempDir app;
    const struct {
        const char* term;
        const char* message;
    } cases[] = {
        {"dumb", "cannot use the terminal type 'dumb': it cannot place the cursor"},
        {"no-such-terminal", "cannot use the terminal type 'no-such-terminal'"},
    };
    for (const auto& c : cases) {
        Tmux tmux;
        tmux.start("TERM=" + std::string(c.term) + " " + quoted(korvante) + " " +
                   quoted(app.path().string()) + "; echo EXIT=$?; sleep 30");
        const std::string shown = tmux.wait_for("EXIT=");
        EXPECT_NE(shown.find("EXIT=2"), std::string::npos) << c.term << ": " << shown;
        // The message may wrap at the pane's edge.
        std::string joined;
        for (char ch : shown)
            if (ch != '\n') joined += ch;
        EXPECT_NE(joined.find(c.message), std::string::npos) << c.term << ": " << shown;
    }
}

TEST(TerminalFrontEnd, APrintJobEndsWhileTheProgramWaitsForAKey) {
    const std::string korvante = korvante_for_tmux();
    if (korvante.empty())
        GTEST_SKIP() << "needs tmux and the korvante executable";
    TempDir app;
    const auto report = korvante::testing::three_page_report();
    korvante::testing::PrintingModule module;
    module.print(report.pages[0]).read_key().print(report.pages[1]).exit();
    module.write(app.path());
    const std::string jobs = (app / "jobs").string();
    std::filesystem::create_directory(jobs);
    // A job's file appears when the job has ended.
    const std::string command = "cd '" + jobs + "' && n=$(ls | wc -l) && cat > .job && mv .job job$((n + 1))";
    const auto wait_for = [](const std::string& file) {
        for (auto waited = 0ms; waited < 10s && !std::filesystem::exists(file); waited += 50ms)
            std::this_thread::sleep_for(50ms);
        return std::filesystem::exists(file);
    };

    Tmux tmux;
    tmux.start(quoted(korvante) + " --printer-job-gap 0.2 --printer-command " + quoted(command) +
               " " + quoted(app.path().string()) + "; echo EXIT=$?; sleep 30");
    ASSERT_TRUE(wait_for(jobs + "/job1")) << tmux.screen();
    EXPECT_EQ(testing::read_file(jobs + "/job1"), report.pages[0]);
    EXPECT_EQ(tmux.screen().find("EXIT="), std::string::npos) << "still waiting for the key";
    tmux.send("x");
    EXPECT_NE(tmux.wait_for("EXIT=0").find("EXIT=0"), std::string::npos);
    ASSERT_TRUE(wait_for(jobs + "/job2")) << tmux.screen();
    EXPECT_EQ(testing::read_file(jobs + "/job2"), report.pages[1]);
}

// A module waiting on the clock: the screen stays up and Ctrl-C ends the program through
// the break handler, long before the wait is over.
TEST(TerminalFrontEnd, AWaitKeepsTheScreenAndTheBreakKey) {
    const std::string korvante = korvante_for_tmux();
    if (korvante.empty())
        GTEST_SKIP() << "needs tmux and the korvante executable";
    TempDir app;
    const std::string shown_text = "WAITING";
    korvante::testing::ModuleCode m;
    m.bytes({0xB8}).word(0xB800).bytes({0x8E, 0xC0});  // mov ax, B800h; mov es, ax
    for (std::size_t i = 0; i < shown_text.size(); ++i)  // mov byte [es:2i], letter
        m.bytes({0x26, 0xC6, 0x06}).word(uint16_t(2 * i)).bytes({uint8_t(shown_text[i])});
    m.service(0xE4).bytes({60});  // WAIT_SECONDS 60
    m.service(0xEF).bytes({0x3A});
    korvante::testing::write_module(app / "ADSTART.OLY", {}, m.code);

    Tmux tmux;
    tmux.start(quoted(korvante) + " " + quoted(app.path().string()) + "; echo EXIT=$?; sleep 30");
    ASSERT_NE(tmux.wait_for(shown_text).find(shown_text), std::string::npos) << tmux.screen();
    tmux.send("C-c");
    const std::string shown = tmux.wait_for("EXIT=");
    EXPECT_NE(shown.find("EXIT=4"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ERROR 5F"), std::string::npos) << shown;
}

// The keys of the terminal as tmux sends them, through an entry form: cursor keys, Home,
// End, Shift-Tab and Backspace edit the fields, function keys and Up are refused with the
// bell, the keypad types digits and its point the decimal separator, and letters arrive
// in the other case, as entry fields take them.
TEST(TerminalFrontEnd, TheTerminalsKeysReachAnEntryForm) {
    const std::string korvante = korvante_for_tmux();
    if (korvante.empty())
        GTEST_SKIP() << "needs tmux and the korvante executable";
    TempDir app, out;
    korvante::testing::write_entry_form(app.path());
    const std::string bells = (out / "bells.txt").string();
    Tmux tmux;
    tmux.start(quoted(korvante) + " --bells " + quoted(bells) + " --no-printer " +
               quoted(app.path().string()) + "; echo EXIT=$?; sleep 30");
    ASSERT_NE(tmux.wait_for("ENTRY FORM").find("ENTRY FORM"), std::string::npos);

    // A few keys at a time, each lot seen on the screen before the next: the type-ahead
    // holds fifteen.
    tmux.send("a b Left c Tab");
    std::string shown = tmux.wait_for("[AC        ]");
    ASSERT_NE(shown.find("[AC        ]"), std::string::npos) << shown;
    tmux.send("1 2 Home 3 Tab");
    shown = tmux.wait_for("[32      ]");
    ASSERT_NE(shown.find("[32      ]"), std::string::npos) << shown;
    // Backspace is typed as a character; Shift-Tab goes back to the amount and Tab
    // forward again; Right steps over what is there.
    tmux.send("BSpace x F1 Up BTab Tab Right Right y Tab");
    shown = tmux.wait_for("[\u25D8XY ]");
    ASSERT_NE(shown.find("[\u25D8XY ]"), std::string::npos) << shown;
    tmux.send("KP1 KP. KP5 End");
    shown = tmux.wait_for("END KEY");
    EXPECT_NE(shown.find("  Name   [AC        ]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Amount [   32.00]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Code   [\u25D8XY ]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Pad    [  1.50]"), std::string::npos) << shown;

    tmux.send("x");
    shown = tmux.wait_for("EXIT=");
    EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
    EXPECT_EQ(testing::read_file(bells), "bell after 13 keys\nbell after 14 keys\n");
}

}  // namespace
}  // namespace korvante::host
