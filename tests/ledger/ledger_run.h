#pragma once
// The ledger sample run for real: the built application copied into a folder of its own,
// korvante started on it headless with a key script, and what the run left behind: the
// screen at each key wait, the printed text, the data files and what korvante-index check
// says of the index files.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace korvante::testing {

namespace fs = std::filesystem;

inline const fs::path kLedgerApp = LEDGER_APP_DIR;
inline const fs::path kBinDir = KORVANTE_BIN_DIR;

inline std::string quoted(const std::string& s) { return shell_quoted(s); }

// Row r of a screen without its trailing blanks.
inline std::string row(const std::vector<std::string>& screen, std::size_t r) {
    if (r >= screen.size()) return "(no row " + std::to_string(r) + ")";
    std::string s = screen[r];
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The records of a text data file: its lines up to the end mark, without CR LF.
inline std::vector<std::string> records(const fs::path& file) {
    std::string text = read_file(file);
    text = text.substr(0, text.find('\x1A'));
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A text left-aligned in a field of its width, and a number right-aligned in its field.
inline std::string left(const std::string& s, std::size_t width) {
    return s + std::string(width - s.size(), ' ');
}
inline std::string right(const std::string& s, std::size_t width) {
    return std::string(width - s.size(), ' ') + s;
}

// A customer record as the application writes it.
inline std::string customer_record(char status, const std::string& number, const std::string& name,
                                   const std::string& street = "", const std::string& town = "",
                                   const std::string& phone = "") {
    return std::string(1, status) + right(number, 6) + left(name, 24) + left(street, 24) +
           left(town, 20) + left(phone, 14);
}

// korvante-index check of every index of the ledger against its data file, key columns
// and the records it covers (the customers in use, the invoice lines): each must be free
// of faults.
// Which records each index must have an entry for: every record it covers (what a finished
// session leaves), or none in particular, the entries still having to name records with
// their keys (what a stop in the middle of a save may leave: a record appended before its
// keys, which the ledger does not count as saved).
enum class IndexCoverage { EveryRecord, EntriesOnly };

inline void expect_ledger_indexes_clean(const fs::path& data_dir,
                                        IndexCoverage coverage = IndexCoverage::EveryRecord) {
    const struct {
        const char* index;
        const char* data_file;
        const char* key;
        const char* covers;
    } indexes[] = {{"CUSTNUM.IDX", "CUSTOMER.DAT", "2:6", "'1= '"},
                   {"CUSTNAME.IDX", "CUSTOMER.DAT", "8:24", "'1= '"},
                   {"INVOICE.IDX", "INVOICE.DAT", "2:12", "1=I"}};
    for (const auto& i : indexes) {
        const std::string said = command_output(
            shell_quoted((kBinDir / "korvante-index").string()) + " check " +
            shell_quoted((data_dir / i.index).string()) + " --data " +
            shell_quoted((data_dir / i.data_file).string()) + " --key " + i.key +
            (coverage == IndexCoverage::EveryRecord ? std::string(" --where ") + i.covers : "") +
            "; echo \"status $?\"");
        EXPECT_NE(said.find("\nstatus 0\n"), std::string::npos) << said;
    }
}

// A key script put together step by step; each step knows the number of the screen that
// --screen-at-wait writes when the program next waits for a key.
class Keys {
public:
    // Adds the keys and gives the number of the screen at the wait after them.
    std::size_t add(const std::string& keys) {
        script_ += keys;
        return host::parse_key_script(script_).size() + 1;
    }
    const std::string& script() const { return script_; }

private:
    std::string script_;
};

class LedgerRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kLedgerApp / "ADSTART.OLY"))
            GTEST_SKIP() << "the ledger was not built (the build needs nasm): " << kLedgerApp;
        fs::copy(kLedgerApp, app.path(), fs::copy_options::recursive);
    }

    // Runs the application with the keys, on a fixed clock; gives korvante's exit status.
    int run(const std::string& keys, const std::vector<std::string>& options = {}) {
        ++runs_;
        std::string command;
        if (stop_before_write != 0)
            command = "KORVANTE_TEST_STOP_BEFORE_WRITE=" + std::to_string(stop_before_write) + " ";
        command += "exec ";
        if (time_limit_seconds > 0)
            command += "timeout -s KILL " + std::to_string(time_limit_seconds) + " ";
        command += quoted((kBinDir / "korvante").string());
        const auto arg = [&command](const std::string& text) {
            command += ' ';
            command += quoted(text);
        };
        for (const char* fixed : {"--headless", "--clock", "09:00:00", "--date", "1995-06-15"})
            arg(fixed);
        arg("--keys");
        arg(keys);
        arg("--screen");
        arg(final_screen_file().string());
        arg("--screen-at-wait");
        arg(waits().string());
        bool printer_given = false;
        for (const std::string& option : options) {
            arg(option);
            printer_given = printer_given || option.starts_with("--printer");
        }
        if (!printer_given) {
            arg("--printer");
            arg(printed_file().string());
        }
        arg(app.path().string());
        command += " 2>";
        command += quoted((out / "stderr.txt").string());
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // When not 0, the next runs stop themselves before that host write of a file, as a
    // kill at that moment would (dos/file_table.h); run() then gives -1.
    uint64_t stop_before_write = 0;

    fs::path waits() const { return out / ("waits-" + std::to_string(runs_)); }
    fs::path final_screen_file() const { return out / ("final-" + std::to_string(runs_) + ".txt"); }
    fs::path printed_file() const { return out / ("printed-" + std::to_string(runs_) + ".txt"); }

    // The screen at the n-th key wait of the last run, and its screen at the end.
    std::vector<std::string> screen(std::size_t n) const {
        char name[32];
        std::snprintf(name, sizeof name, "screen-%04zu.txt", n);
        return read_lines(waits() / name);
    }
    std::vector<std::string> final_screen() const { return read_lines(final_screen_file()); }
    std::string printout() const { return read_file(printed_file()); }

    fs::path data(const std::string& name) const { return app / "DATA" / name; }

    void expect_indexes_clean() const { expect_ledger_indexes_clean(app / "DATA"); }

    TempDir app, out;
    // A run that takes longer is killed (status 137); 0: no limit.
    int time_limit_seconds = 0;

private:
    int runs_ = 0;
};

}  // namespace korvante::testing
