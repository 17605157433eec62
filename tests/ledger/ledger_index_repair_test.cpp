// The ledger's index files looked after as its README says: the check and rebuild
// commands given there, run on the files of a session, and the report on indexes that a
// damage has left with a loop in their leaf chain or cut short.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/ledger_run.h"

namespace korvante::testing {
namespace {

const fs::path kLedgerReadme = fs::path(KORVANTE_SOURCE_DIR) / "samples" / "ledger" / "README.md";
constexpr const char kToolInReadme[] = "    ../bin/korvante-index ";

std::string new_customer(const std::string& number, const std::string& name) {
    return "{F2}" + number + "{Enter}" + name + "{Enter}{Enter}{Enter}{Enter}{Enter}";
}

// The README's korvante-index command lines of one command ("check", "rebuild"), without
// the program: the arguments as the shell reads them.
std::vector<std::string> readme_commands(const std::string& command) {
    std::vector<std::string> lines;
    for (const std::string& line : read_lines(kLedgerReadme)) {
        if (!line.starts_with(kToolInReadme)) continue;
        const std::string arguments = line.substr(sizeof kToolInReadme - 1);
        if (arguments.starts_with(command + " ")) lines.push_back(arguments);
    }
    return lines;
}

class LedgerIndexRepair : public LedgerRun {
protected:
    // Runs the tool in the ledger's folder as the README's line has it; its output with
    // "status N" after it.
    std::string tool(const std::string& arguments) const {
        return command_output("cd " + quoted(app.path().string()) + " && " +
                              quoted((kBinDir / "korvante-index").string()) + " " + arguments +
                              "; echo \"status $?\"");
    }
    void print_report() {
        ASSERT_EQ(run("{F3}{Enter}{Esc}{F10}"), 0) << read_file(out / "stderr.txt");
    }
};

// Ten customers, one of them deleted, and invoices for two: the indexes have grown
// overflow blocks and hold a deleted entry. The README's rebuilds lay them out afresh and
// the report prints the same text from them.
TEST_F(LedgerIndexRepair, TheReadmesRebuildsKeepTheReport) {
    std::string keys = "{F1}";
    const char* names[] = {"kent", "adams", "lewis", "brown", "moore",
                           "clark", "young", "davis", "evans", "fox"};
    for (int i = 0; i < 10; ++i) keys += new_customer(std::to_string(101 + i), names[i]);
    keys += "{F3}105{Enter}{F6}{Enter}{F10}";
    keys += "{F2}103{Enter}{Enter}repair{Enter}2{Enter}40{Enter}{End}{F2}";
    keys += "103{Enter}{Enter}refund{Enter}1{Enter}-15{Enter}{End}{F2}";
    keys += "108{Enter}{Enter}advice{Enter}3{Enter}12{Enter}{End}{F2}{Enter}{F10}";
    ASSERT_EQ(run(keys), 0) << read_file(out / "stderr.txt");
    print_report();
    const std::string report = printout();
    ASSERT_NE(report.find("Total, customers: 9"), std::string::npos) << report;

    const std::vector<std::string> checks = readme_commands("check");
    const std::vector<std::string> rebuilds = readme_commands("rebuild");
    ASSERT_EQ(checks.size(), 3u);
    ASSERT_EQ(rebuilds.size(), 3u);
    for (const std::string& check : checks) {
        const std::string said = tool(check);
        EXPECT_NE(said.find("no faults\nstatus 0\n"), std::string::npos) << check << "\n" << said;
    }
    const std::string custname_before = read_file(data("CUSTNAME.IDX"));
    for (const std::string& rebuild : rebuilds) {
        const std::string said = tool(rebuild);
        EXPECT_NE(said.find("status 0\n"), std::string::npos) << rebuild << "\n" << said;
    }
    EXPECT_NE(read_file(data("CUSTNAME.IDX")), custname_before);
    for (const std::string& check : checks) {
        const std::string said = tool(check);
        EXPECT_NE(said.find("0 deleted, "), std::string::npos) << said;
        EXPECT_NE(said.find("0 overflow blocks"), std::string::npos) << said;
        EXPECT_NE(said.find("no faults\nstatus 0\n"), std::string::npos) << check << "\n" << said;
    }
    print_report();
    EXPECT_EQ(printout(), report);
    expect_indexes_clean();
}

// CUSTNUM.IDX laid out with two customers a leaf block: block 3 holds 101 and 102,
// block 4 103 and 104, block 5 105 and the end entry. Damaged, the report prints what the
// index leads it to up to the damage, then shows error 48h and waits for the next key;
// it never runs on along a loop, and never takes a cut block's missing bytes for
// customers.
TEST_F(LedgerIndexRepair, TheReportEndsOnADamagedIndex) {
    std::string keys = "{F1}";
    for (int i = 0; i < 5; ++i) keys += new_customer(std::to_string(101 + i), "name");
    ASSERT_EQ(run(keys + "{F10}{F10}"), 0);
    const std::string laid_out = tool(
        "rebuild DATA/CUSTNUM.IDX --data DATA/CUSTOMER.DAT --key 2:6 --where '1= ' --fill 10");
    ASSERT_NE(laid_out.find("5 entries, 1 branch level, 6 blocks"), std::string::npos)
        << laid_out;
    const std::string sound = read_file(data("CUSTNUM.IDX"));
    const auto at = [](uint32_t block, uint32_t byte) { return (block - 1) * 250 + byte; };

    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> printed;  // the customers on the printout
    } cases[] = {
        {"a leaf block linked to itself",
         [&] {
             std::string f = sound;
             f[at(4, 248)] = 4;
             f[at(4, 249)] = 0;
             return f;
         }(),
         {"101", "102", "103", "104"}},
        {"the last leaf linked to the first, its end entry gone",
         [&] {
             std::string f = sound;
             for (uint32_t i = 10; i < 20; ++i) f[at(5, i)] = char(0xFE);
             f[at(5, 248)] = 3;
             f[at(5, 249)] = 0;
             return f;
         }(),
         {"101", "102", "103", "104", "105"}},
        {"the file cut inside block 4", sound.substr(0, at(4, 100)), {"101", "102"}},
    };
    time_limit_seconds = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(data("CUSTNUM.IDX"), c.file);
        Keys k;
        const std::size_t after = k.add("{F3}{Enter}");
        k.add("{Esc}{F10}");
        ASSERT_EQ(run(k.script()), 0) << read_file(out / "stderr.txt");
        EXPECT_EQ(row(screen(after), 24),
                  "  Error 48 An index file cannot be read (korvante-index check tells why).");
        const std::string printed = printout();
        std::vector<std::string> customers;
        for (std::size_t line = printed.find("\n   1"); line != std::string::npos;
             line = printed.find("\n   1", line + 1))
            customers.push_back(printed.substr(line + 4, 3));
        EXPECT_EQ(customers, c.printed) << printed;
        EXPECT_EQ(printed.find("Total, customers"), std::string::npos) << printed;
        const std::string checked = tool("check DATA/CUSTNUM.IDX");
        EXPECT_NE(checked.find("status 1"), std::string::npos) << checked;
    }
    // The README's rebuild mends it, and the report prints every customer again.
    const std::string said = tool(readme_commands("rebuild").front());
    ASSERT_NE(said.find("status 0"), std::string::npos) << said;
    print_report();
    EXPECT_NE(printout().find("Total, customers: 5"), std::string::npos) << printout();
}

}  // namespace
}  // namespace korvante::testing
