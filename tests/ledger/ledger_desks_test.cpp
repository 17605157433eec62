// Several desks on one ledger with --shared-files: korvante processes at once on the same
// DATA\, each typing its own keys. Customers and invoices from every desk are kept, each
// once, the indexes check clean against their data files, no invoice number is given
// twice, and a customer that one desk is changing is refused at another.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ledger/ledger_run.h"
#include "support/rounds.h"
#include "support/tmux_session.h"

namespace korvante::testing {
namespace {

std::string new_customer(int number, const std::string& name) {
    return "{F2}" + std::to_string(number) + "{Enter}" + name + "{Enter}{Enter}{Enter}{Enter}{Enter}";
}

std::string invoice_for(int customer) {
    return std::to_string(customer) + "{Enter}{Enter}item{Enter}1{Enter}10{Enter}{End}{F2}";
}

class LedgerDesks : public LedgerRun {
protected:
    // The desks' key scripts run at once, each in a korvante of its own with
    // --shared-files; gives their exit statuses.
    std::vector<int> run_desks(const std::vector<std::string>& scripts) {
        std::vector<int> statuses(scripts.size(), -1);
        std::vector<std::thread> desks;
        for (std::size_t d = 0; d < scripts.size(); ++d) {
            desks.emplace_back([&, d] {
                const std::string command =
                    "exec " + quoted((kBinDir / "korvante").string()) +
                    " --headless --shared-files --no-printer --keys " + quoted(scripts[d]) +
                    " --screen " + quoted((out / ("desk-" + std::to_string(d) + ".txt")).string()) +
                    " " + quoted(app.path().string()) + " 2>" +
                    quoted((out / ("desk-" + std::to_string(d) + "-stderr.txt")).string());
                const int status = std::system(command.c_str());
                statuses[d] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            });
        }
        for (std::thread& t : desks) t.join();
        return statuses;
    }
    std::string desk_errors(std::size_t d) const {
        return read_file(out / ("desk-" + std::to_string(d) + "-stderr.txt"));
    }
};

TEST_F(LedgerDesks, FourDesksAddingAndDeletingCustomersAtOnceKeepEveryOne) {
    constexpr int kDesks = 4, kEach = 75;
    const int kRounds = rounds(3, 1);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(app / "DATA");
        ASSERT_EQ(run("{F10}"), 0) << read_file(out / "stderr.txt");  // makes DATA
        // Each desk adds its customers, then deletes every fifth of them again.
        std::vector<std::string> scripts;
        for (int d = 0; d < kDesks; ++d) {
            std::string keys = "{F1}";
            for (int i = 1; i <= kEach; ++i)
                keys += new_customer((d + 1) * 1000 + i,
                                     "desk" + std::to_string(d) + " no" + std::to_string(i));
            for (int i = 5; i <= kEach; i += 5)
                keys += "{F3}" + std::to_string((d + 1) * 1000 + i) + "{Enter}{F6}{Enter}";
            scripts.push_back(keys + "{F10}{F10}");
        }
        const std::vector<int> statuses = run_desks(scripts);
        for (int d = 0; d < kDesks; ++d)
            EXPECT_EQ(statuses[std::size_t(d)], 0) << desk_errors(std::size_t(d));

        std::map<std::string, int> seen;
        std::size_t deleted = 0;
        for (const std::string& r : records(data("CUSTOMER.DAT"))) {
            ++seen[r.substr(1, 6)];
            if (r[0] == '*') {
                ++deleted;
                EXPECT_EQ(std::stoi(r.substr(1, 6)) % 5, 0) << r;
            }
        }
        EXPECT_EQ(seen.size(), std::size_t(kDesks * kEach));
        for (const auto& [number, times] : seen) EXPECT_EQ(times, 1) << number;
        EXPECT_EQ(deleted, std::size_t(kDesks * kEach / 5));
        expect_indexes_clean();
        if (HasFailure()) return;
    }
}

TEST_F(LedgerDesks, InvoicesSavedAtTwoDesksAtOnceGetNumbersOfTheirOwn) {
    ASSERT_EQ(run("{F1}" + new_customer(101, "smith") + "{F10}{F10}"), 0)
        << read_file(out / "stderr.txt");
    constexpr int kEach = 25;
    std::string keys = "{F2}";
    for (int i = 0; i < kEach; ++i) keys += invoice_for(101);
    keys += "{Enter}{F10}";
    const std::vector<int> statuses = run_desks({keys, keys});
    EXPECT_EQ(statuses, (std::vector<int>{0, 0})) << desk_errors(0) << desk_errors(1);

    std::set<std::string> numbers;
    std::size_t invoices = 0;
    for (const std::string& r : records(data("INVOICE.DAT"))) {
        if (r[0] != 'I') continue;
        ++invoices;
        EXPECT_TRUE(numbers.insert(r.substr(7, 6)).second) << "number given twice: " << r;
    }
    EXPECT_EQ(invoices, std::size_t(2 * kEach));
    expect_indexes_clean();
}

TEST_F(LedgerDesks, ACustomerOneDeskIsChangingIsRefusedAtAnother) {
    if (!have_tmux()) GTEST_SKIP() << "needs tmux";
    ASSERT_EQ(run("{F1}" + new_customer(101, "smith") + "{F10}{F10}"), 0)
        << read_file(out / "stderr.txt");
    // The first desk in a terminal, in the middle of changing customer 101.
    Tmux tmux;
    tmux.start(quoted((kBinDir / "korvante").string()) + " --shared-files --no-printer " +
               quoted(app.path().string()));
    ASSERT_NE(tmux.wait_for("Main menu").find("Main menu"), std::string::npos) << tmux.screen();
    tmux.send("F1");
    tmux.wait_for("F2 New");
    tmux.send("F3 101 Enter");
    tmux.wait_for("Customer 101.");
    tmux.send("F5");
    ASSERT_NE(tmux.wait_for("Type over").find("Type over"), std::string::npos) << tmux.screen();

    Keys k;
    k.add("{F1}{F3}101{Enter}");
    const std::size_t after_f5 = k.add("{F5}");
    k.add("{Esc}{F10}{F10}");
    EXPECT_EQ(run(k.script(), {"--shared-files"}), 0) << read_file(out / "stderr.txt");
    EXPECT_EQ(row(screen(after_f5), 24),
              "  Customer 101 is being changed at another desk: try again later.");

    // The first desk's terminal is closed: its lock goes with the process, and within a
    // second the customer can be changed at the other desk.
    tmux.close();
    Keys again;
    again.add("{F1}{F3}101{Enter}");
    const std::size_t changing = again.add("{F5}");
    again.add("{End}{Esc}{F10}{F10}");
    const auto closed = std::chrono::steady_clock::now();
    bool changed = false;
    while (!changed && std::chrono::steady_clock::now() - closed < std::chrono::seconds(1)) {
        ASSERT_EQ(run(again.script(), {"--shared-files"}), 0) << read_file(out / "stderr.txt");
        changed = row(screen(changing), 24).find(" Type over") == 0;
    }
    EXPECT_TRUE(changed) << row(screen(changing), 24);
}

}  // namespace
}  // namespace korvante::testing
