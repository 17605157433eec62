// The ledger in the terminal, through the terminal front end inside tmux: the README's
// first command as a new user meets it, and a terminal closed in the middle of a form.

#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "ledger/ledger_run.h"
#include "support/tmux_session.h"

namespace korvante::testing {
namespace {

using namespace std::chrono_literals;

// Waits until the process is gone; false when it is still there after the limit.
bool ended(int pid) {
    for (auto waited = 0ms; waited < 10s; waited += 50ms) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Sends the keys and waits for the text; gives the pane.
std::string type(const Tmux& tmux, const std::string& keys, const std::string& text) {
    tmux.send(keys);
    return tmux.wait_for(text);
}

TEST_F(LedgerRun, ClosingTheTerminalInTheMiddleOfAFormKeepsWhatWasSaved) {
    if (!have_tmux()) GTEST_SKIP() << "needs tmux";
    const std::string pid_file = (out / "pid").string();
    Tmux tmux;
    tmux.start(quoted((kBinDir / "korvante").string()) + " --no-printer " +
               quoted(app.path().string()) + " </dev/tty & echo $! > " + quoted(pid_file) +
               "; wait $!; sleep 30");
    ASSERT_NE(tmux.wait_for("Customers and invoices").find("Main menu"), std::string::npos)
        << tmux.screen();
    type(tmux, "F1", "F2 New");
    type(tmux, "F2", "A new customer");
    type(tmux, "101 Enter smith Enter Enter Enter Enter", "Save the new customer?");
    std::string shown = type(tmux, "Enter", "Customer 101 is saved.");
    ASSERT_NE(shown.find("Customer 101 is saved."), std::string::npos) << shown;
    type(tmux, "F2", "A new customer");
    shown = type(tmux, "102 Enter jon", "JON");
    ASSERT_NE(shown.find("  Name       JON"), std::string::npos) << shown;

    const int pid = std::stoi(read_file(pid_file));
    tmux.close();
    ASSERT_TRUE(ended(pid)) << "korvante still runs after its terminal closed";
    EXPECT_EQ(records(data("CUSTOMER.DAT")),
              (std::vector<std::string>{customer_record(' ', "101", "SMITH")}));
    expect_indexes_clean();
}

class LedgerInEveryTerminal : public LedgerRun, public ::testing::WithParamInterface<const char*> {
protected:
    // Starts the ledger in tmux under the TERM of the test; false when the terminal
    // description is not installed.
    bool start(const Tmux& tmux) {
        const std::string term = GetParam();
        if (command_output("infocmp " + term + " >/dev/null 2>&1; echo $?").find('0') != 0)
            return false;
        tmux.start("TERM=" + term + " " + quoted((kBinDir / "korvante").string()) +
                   " --no-printer " + quoted(app.path().string()) + "; echo EXIT=$?; sleep 30");
        return true;
    }
};

// Whatever TERM says inside tmux, Home goes back to the start of a field (it typed its
// sequence's characters into the field under xterm's description) and F10 ends the
// application (it did nothing under vt100's).
TEST_P(LedgerInEveryTerminal, HomeGoesBackInAFieldAndF10Quits) {
    if (!have_tmux()) GTEST_SKIP() << "needs tmux";
    Tmux tmux;
    if (!start(tmux)) GTEST_SKIP() << "no terminal description for " << GetParam();
    ASSERT_NE(tmux.wait_for("Customers and invoices").find("Main menu"), std::string::npos)
        << tmux.screen();
    type(tmux, "F1", "F2 New");
    type(tmux, "F2", "A new customer");
    std::string shown = type(tmux, "101 Enter a b Home x", "  Name       XB\n");
    ASSERT_NE(shown.find("  Name       XB\n"), std::string::npos) << GetParam() << ": " << shown;
    // Home at the save prompt goes back to the fields, with what was typed.
    type(tmux, "End", "Save the new customer?");
    shown = type(tmux, "Home", "End finish");
    EXPECT_NE(shown.find("  Name       XB\n"), std::string::npos) << GetParam() << ": " << shown;
    type(tmux, "End", "Save the new customer?");
    type(tmux, "Escape", "F2 New");
    type(tmux, "F10", "Main menu");
    shown = type(tmux, "F10", "EXIT=");
    EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << GetParam() << ": " << shown;
    EXPECT_EQ(records(data("CUSTOMER.DAT")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Terminal, LedgerInEveryTerminal,
                         ::testing::Values("xterm", "xterm-256color", "screen", "screen-256color",
                                           "tmux-256color", "linux", "vt100", "vt220",
                                           "rxvt-unicode"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c))) c = '_';
                             return name;
                         });

// A name pasted into the form arrives as it was pasted (entry fields turn the case of
// typed letters) and is saved so.
TEST_F(LedgerRun, APastedNameIsSavedAsItWasPasted) {
    if (!have_tmux()) GTEST_SKIP() << "needs tmux";
    Tmux tmux;
    tmux.start(quoted((kBinDir / "korvante").string()) + " --no-printer " +
               quoted(app.path().string()) + "; echo EXIT=$?; sleep 30");
    ASSERT_NE(tmux.wait_for("Customers and invoices").find("Main menu"), std::string::npos)
        << tmux.screen();
    type(tmux, "F1", "F2 New");
    type(tmux, "F2", "A new customer");
    type(tmux, "101 Enter", "  Number     101");
    shell(tmux.tmux("set-buffer 'Pasted Company Name Ltd'"));
    shell(tmux.tmux("paste-buffer -p -t main"));
    std::string shown = tmux.wait_for("Pasted Company Name Ltd");
    ASSERT_NE(shown.find("  Name       Pasted Company Name Ltd"), std::string::npos) << shown;
    type(tmux, "Enter Enter Enter Enter", "Save the new customer?");
    shown = type(tmux, "Enter", "Customer 101 is saved.");
    ASSERT_NE(shown.find("Customer 101 is saved."), std::string::npos) << shown;
    type(tmux, "F10", "Main menu");
    EXPECT_NE(type(tmux, "F10", "EXIT=").find("EXIT=0"), std::string::npos) << tmux.screen();
    EXPECT_EQ(records(data("CUSTOMER.DAT")),
              (std::vector<std::string>{customer_record(' ', "101", "Pasted Company Name Ltd")}));
}

// What a new user does with nothing but the README: its first command builds and starts
// the ledger in the terminal; a customer is added, found again by name, the report is
// printed and the application ended. A second run in the same folder keeps the data.
TEST(LedgerReadme, TheFirstCommandRunsTheLedgerForANewUser) {
    if (!have_tmux()) GTEST_SKIP() << "needs tmux";
    if (!std::filesystem::exists(kLedgerApp / "ADSTART.OLY"))
        GTEST_SKIP() << "the ledger was not built (the build needs nasm)";
    TempDir work;
    const std::string source = KORVANTE_SOURCE_DIR;
    const std::string command = "cd " + quoted(source) + " && KORVANTE_LEDGER_DIR=" +
                                quoted(work.path().string()) + " scripts/run-sample";
    {
        Tmux tmux;
        tmux.start(command + "; echo EXIT=$?; sleep 30");
        // The first build of a fresh clone takes minutes; a failed one ends the command.
        std::string shown;
        for (auto waited = 0s; waited < 10min; waited += 1s) {
            shown = tmux.screen();
            if (shown.find("Customers and invoices") != std::string::npos ||
                shown.find("EXIT=") != std::string::npos)
                break;
            std::this_thread::sleep_for(1s);
        }
        ASSERT_NE(shown.find("New, empty data files were made in DATA\\."), std::string::npos)
            << shown;
        type(tmux, "F1", "F2 New");
        type(tmux, "F2", "A new customer");
        type(tmux, "101 Enter smith Enter Enter Enter Enter", "Save the new customer?");
        shown = type(tmux, "Enter", "Customer 101 is saved.");
        EXPECT_NE(shown.find("Customer 101 is saved."), std::string::npos) << shown;
        shown = type(tmux, "F4 smi Enter", "Customer 101.");
        EXPECT_NE(shown.find("  Name       SMITH"), std::string::npos) << shown;
        type(tmux, "F10", "Main menu");
        type(tmux, "F3", "Customer report");
        shown = type(tmux, "Enter", "The report is printed.");
        EXPECT_NE(shown.find("Printed: customers 1, invoices 0, pages 1."), std::string::npos)
            << shown;
        type(tmux, "Escape", "Main menu");
        shown = type(tmux, "F10", "EXIT=");
        EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
    }
    const auto data = work / "DATA";
    EXPECT_EQ(records(data / "CUSTOMER.DAT"),
              (std::vector<std::string>{customer_record(' ', "101", "SMITH")}));
    expect_ledger_indexes_clean(data);
    EXPECT_NE(read_file(work / "PRN.TXT").find("   101 SMITH"), std::string::npos);

    // The script copies the application again, and leaves the data as it is.
    const std::string again = command_output(command + " --headless --keys '{F10}'; echo EXIT=$?");
    EXPECT_NE(again.find("EXIT=0"), std::string::npos) << again;
    EXPECT_EQ(records(data / "CUSTOMER.DAT").size(), 1u);
}

}  // namespace
}  // namespace korvante::testing
