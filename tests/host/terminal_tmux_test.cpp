// The terminal front end for real: korvante inside a detached tmux session of 80x25.

#include <cctype>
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
        // The keypad's own codes are on while it runs, and off again after a signal.
        const std::string keypad = "display -p -t main '#{keypad_flag}'";
        EXPECT_EQ(korvante::testing::shell(tmux.tmux(keypad)), "1\n");
        ::kill(pid, SIGTERM);
        const std::string shown = tmux.wait_for("STTY-DONE");
        EXPECT_NE(shown.find("EXIT=143"), std::string::npos) << shown;
        EXPECT_EQ(korvante::testing::shell(tmux.tmux(keypad)), "0\n");
        EXPECT_NE(shown.find(" icanon"), std::string::npos) << shown;
        EXPECT_NE(shown.find(" echo "), std::string::npos) << shown;
    }
}

// The terminal front end runs confined: its status shows no_new_privs and the filter.
TEST(TerminalFrontEnd, RunsConfined) {
    const std::string korvante = korvante_for_tmux();
    if (korvante.empty())
        GTEST_SKIP() << "needs tmux and the korvante executable";
    TempDir app;
    const std::string pid_file = (app / "pid").string();
    Tmux tmux;
    tmux.start(quoted(korvante) + " " + quoted(app.path().string()) + " </dev/tty & echo $! > " +
               quoted(pid_file) + "; wait $!; sleep 30");
    ASSERT_NE(tmux.wait_for("KORVANTE system not found").find("KORVANTE"), std::string::npos);
    const std::string pid = testing::read_file(pid_file);
    ASSERT_FALSE(pid.empty());
    const std::string status = testing::read_file("/proc/" + pid.substr(0, pid.find('\n')) + "/status");
    EXPECT_NE(status.find("NoNewPrivs:\t1\n"), std::string::npos) << status;
    EXPECT_NE(status.find("Seccomp:\t2\n"), std::string::npos) << status;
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
        {"no-such-terminal",
         "cannot use the terminal type 'no-such-terminal': this machine has no terminal "
         "description (terminfo entry) for it"},
        {"", "TERM is not set"},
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

// A terminal made smaller than 80x25 while the program runs shows a notice instead of a
// cut screen; large enough again, it shows the whole screen, and the keys still work.
TEST(TerminalFrontEnd, ATerminalTooSmallShowsANoticeUntilItIsLargeEnough) {
    const std::string korvante = korvante_for_tmux();
    if (korvante.empty())
        GTEST_SKIP() << "needs tmux and the korvante executable";
    TempDir app;
    korvante::testing::write_entry_form(app.path());
    Tmux tmux;
    tmux.start(quoted(korvante) + " --no-printer " + quoted(app.path().string()) +
               "; echo EXIT=$?; sleep 30");
    ASSERT_NE(tmux.wait_for("ENTRY FORM").find("ENTRY FORM"), std::string::npos);
    tmux.send("a b");
    ASSERT_NE(tmux.wait_for("[AB   ").find("[AB   "), std::string::npos) << tmux.screen();

    korvante::testing::shell(tmux.tmux("resize-window -t main -x 60 -y 20"));
    std::string shown = tmux.wait_for("Enlarge the terminal to go on.");
    EXPECT_NE(shown.find("The terminal is 60x20;\nthe application needs 80x25."),
              std::string::npos) << shown;
    EXPECT_EQ(shown.find("ENTRY FORM"), std::string::npos) << shown;
    tmux.send("c");

    korvante::testing::shell(tmux.tmux("resize-window -t main -x 80 -y 25"));
    shown = tmux.wait_for("ENTRY FORM");
    EXPECT_EQ(shown.find("Enlarge"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Name   [ABC       ]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Pad    [      ]"), std::string::npos) << shown;
    tmux.send("End");
    EXPECT_NE(tmux.wait_for("END KEY").find("END KEY"), std::string::npos) << tmux.screen();
}

// A paste goes through the form as typed keys: its TAB and its line end leave a field,
// its letters show as they were pasted, and what follows it is typed as usual.
TEST(TerminalFrontEnd, APasteFillsTheFormAsItWasPasted) {
    const std::string korvante = korvante_for_tmux();
    if (korvante.empty())
        GTEST_SKIP() << "needs tmux and the korvante executable";
    TempDir app, out;
    korvante::testing::write_entry_form(app.path());
    const std::string text = (out / "paste.txt").string();
    korvante::testing::write_file(text, "Smith & Co\t1.5\nab");
    Tmux tmux;
    tmux.start(quoted(korvante) + " --no-printer " + quoted(app.path().string()) +
               "; echo EXIT=$?; sleep 30");
    ASSERT_NE(tmux.wait_for("ENTRY FORM").find("ENTRY FORM"), std::string::npos);
    korvante::testing::shell(tmux.tmux("load-buffer " + quoted(text)));
    korvante::testing::shell(tmux.tmux("paste-buffer -p -t main"));
    tmux.send("x End");
    const std::string shown = tmux.wait_for("END KEY");
    EXPECT_NE(shown.find("  Name   [Smith & Co]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Amount [    1.50]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  Code   [abX ]"), std::string::npos) << shown;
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

// A start module that shows every byte DOS 08h gives it, two hex digits each, from the
// top left of a cleared screen (the row of KEYS below them says it is ready).
void write_key_viewer(const std::filesystem::path& app) {
    const std::vector<uint8_t> code = {
        0xB8, 0x00, 0xB8, 0x8E, 0xC0,              // mov ax, B800h; mov es, ax
        0x31, 0xFF, 0xB9, 0xD0, 0x07,              // xor di, di; mov cx, 2000
        0xB8, 0x20, 0x07, 0xF3, 0xAB,              // mov ax, 0720h; rep stosw
        0xBF, 0x00, 0x0F, 0xB8, 0x4B, 0x07, 0xAB,  // mov di, 3840; mov ax, 074Bh; stosw
        0xB0, 0x45, 0xAB, 0xB0, 0x59, 0xAB,        // "EY"
        0xB0, 0x53, 0xAB, 0x31, 0xFF,              // "S"; xor di, di
        // loop:
        0xB4, 0x08, 0xCD, 0x21,                    // mov ah, 08h; int 21h
        0x88, 0xC3, 0xB1, 0x04, 0xD2, 0xE8,        // mov bl, al; mov cl, 4; shr al, cl
        0xE8, 0x11, 0x00,                          // call nibble
        0x88, 0xD8, 0x24, 0x0F,                    // mov al, bl; and al, 0Fh
        0xE8, 0x0A, 0x00,                          // call nibble
        0x81, 0xFF, 0x00, 0x0F, 0x72, 0xE6,        // cmp di, 3840; jb loop
        0x31, 0xFF, 0xEB, 0xE2,                    // xor di, di; jmp loop
        // nibble:
        0x04, 0x30, 0x3C, 0x39, 0x76, 0x02,        // add al, '0'; cmp al, '9'; jbe +2
        0x04, 0x07, 0xB4, 0x07, 0xAB, 0xC3,        // add al, 7; mov ah, 07h; stosw; ret
    };
    korvante::testing::write_module(app / "ADSTART.OLY", {}, code);
}

// The hex digits the key viewer shows, all of them in a row.
std::string shown_bytes(const std::string& pane) {
    std::string out;
    for (char c : pane.substr(0, pane.find("KEYS")))
        if (c != ' ' && c != '\n') out += c;
    return out;
}

struct TerminalType {
    const char* term;
    // Whether the description turns the keypad's own codes on (smkx): then its point is
    // the keypad byte CBh, else a plain '.'.
    bool keypad_codes;
};

class EveryTerminalType : public ::testing::TestWithParam<TerminalType> {};

// The keys of the keyboard as tmux sends them, the same whatever TERM says inside it:
// each reaches the program as the PC's key. A sequence that is no key is dropped with
// the bell.
TEST_P(EveryTerminalType, EachKeyReachesTheProgram) {
    const std::string korvante = korvante_for_tmux();
    if (korvante.empty())
        GTEST_SKIP() << "needs tmux and the korvante executable";
    const TerminalType type = GetParam();
    if (korvante::testing::shell("infocmp " + std::string(type.term) + " >/dev/null 2>&1; echo $?")
            .find('0') != 0)
        GTEST_SKIP() << "no terminal description for " << type.term << " (ncurses-term)";
    TempDir app, out;
    write_key_viewer(app.path());
    const std::string bells = (out / "bells.txt").string();
    Tmux tmux;
    tmux.start("TERM=" + std::string(type.term) + " " + quoted(korvante) + " --bells " +
               quoted(bells) + " " + quoted(app.path().string()) + "; echo EXIT=$?; sleep 30");
    ASSERT_NE(tmux.wait_for("KEYS").find("KEYS"), std::string::npos) << tmux.screen();

    // A few keys at a time (the type-ahead holds fifteen), each lot with the bytes it
    // adds; Escape alone, as Esc is told from a sequence by the pause after it.
    const std::pair<std::string, std::string> lots[] = {
        {"a Z Enter Tab BSpace C-a", "615A0D090801"},
        {"Escape", "1B"},
        {"Up Down Left Right Home End PPage NPage IC DC BTab",
         "00480050004B004D0047004F0049005100520053000F"},
        {"F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12",
         "003B003C003D003E003F0040004100420043004400850086"},
        {"S-F1 C-F1 M-F1 S-Up M-Up M-x", "0054005E006800480098002D"},
        {"C-Left C-Right C-Home C-End C-PPage C-NPage", "007300740077007500840076"},
        {"KP1 KP9 KP- KPEnter KP.", std::string("31392D0D") + (type.keypad_codes ? "CB" : "2E")},
    };
    std::string expected;
    for (const auto& [keys, bytes] : lots) {
        if (keys == "Escape") std::this_thread::sleep_for(100ms);
        tmux.send(keys);
        if (keys == "Escape") std::this_thread::sleep_for(100ms);
        expected += bytes;
        std::string shown;
        for (auto waited = 0ms; waited < 10s; waited += 100ms) {
            shown = shown_bytes(tmux.screen());
            if (shown == expected) break;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(shown, expected) << type.term << ", after " << keys;
    }
    // ESC [99~ is no key: nothing arrives for it, and the bell log says what it was.
    tmux.send("-H 1b 5b 39 39 7e");
    tmux.send("q");
    expected += "71";
    std::string shown;
    for (auto waited = 0ms; waited < 10s && shown != expected; waited += 100ms) {
        std::this_thread::sleep_for(100ms);
        shown = shown_bytes(tmux.screen());
    }
    EXPECT_EQ(shown, expected) << type.term;
    tmux.send("C-c");
    EXPECT_NE(tmux.wait_for("EXIT=").find("EXIT=4"), std::string::npos) << tmux.screen();
    const std::string rung = testing::read_file(bells);
    EXPECT_EQ(rung.substr(0, rung.find('\n')), "bell after 47 keys (an unknown key sequence ESC [99~)");
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, EveryTerminalType,
    ::testing::Values(TerminalType{"xterm", true}, TerminalType{"xterm-256color", true},
                      TerminalType{"screen", true}, TerminalType{"screen-256color", true},
                      TerminalType{"tmux-256color", true}, TerminalType{"linux", false},
                      TerminalType{"vt100", true}, TerminalType{"vt220", false},
                      TerminalType{"rxvt-unicode", true}),
    [](const ::testing::TestParamInfo<TerminalType>& param) {
        std::string name;
        for (const char* p = param.param.term; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
        return name;
    });

}  // namespace
}  // namespace korvante::host
