// Whole runs of the korvante executable, headless, that print and then end in each way a
// run can end: what was printed must be complete in the sink, whichever way it was.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/pdf_reader.h"
#include "support/printed_report.h"
#include "support/printing_module.h"
#include "support/temp_dir.h"

namespace korvante::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PrintingModule;
using testing::read_file;
using testing::TempDir;

struct Ended {
    bool by_signal = false;
    int value = 0;  // the exit status or the signal
    bool operator==(const Ended&) const = default;
};

void PrintTo(const Ended& e, std::ostream* out) {
    *out << (e.by_signal ? "signal " : "exit status ") << e.value;
}

// korvante in a process group of its own, as a shell runs a command; its standard output
// and error go to a file.
class Korvante {
public:
    Korvante(const std::vector<std::string>& args, const fs::path& output) {
        const std::string program = std::string(KORVANTE_BIN_DIR) + "/korvante";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
    }
    ~Korvante() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void signal(int number, bool to_group) { ::kill(to_group ? -pid_ : pid_, number); }

    bool running() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        pid_ = -1;
        return false;
    }

    Ended wait() {
        int status = 0;
        for (auto waited = 0ms; waited < 30s; waited += 10ms) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFSIGNALED(status) ? Ended{true, WTERMSIG(status)}
                                           : Ended{false, WEXITSTATUS(status)};
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "korvante did not end";
        return {true, SIGKILL};
    }

private:
    pid_t pid_ = -1;
};

bool wait_for_file(const fs::path& path) {
    for (auto waited = 0ms; waited < 20s; waited += 10ms) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// How the module goes on after printing the report, and how the run should end.
struct Ending {
    const char* what;
    std::vector<uint8_t> code;  // after the printing, unless a signal ends the run
    std::string keys;
    // With a signal the module tells the test it has printed (a file READY) and runs on
    // until the signal comes.
    int signal = 0;
    bool to_group = false;  // to the process group, as a Ctrl-C in a shell
    Ended ended;
};

const std::vector<uint8_t> kExit = {0xCD, 0x64, 0xEF, 0x3A};
const std::vector<uint8_t> kReadKeyThenExit = {0xB4, 0x08, 0xCD, 0x21, 0xCD, 0x64, 0xEF, 0x3A};
constexpr char kReady[] = "READY";

// Runs the module that prints the report and ends as the ending says; returns the output.
Ended run_report(const fs::path& app, const std::vector<std::string>& printer_args,
                 const Ending& ending, std::string& output) {
    PrintingModule module;
    for (const std::string& page : testing::three_page_report().pages) module.print(page);
    if (ending.signal)
        module.create_file(kReady).code({0xEB, 0xFE});  // JMP $
    else
        module.code(ending.code);
    module.write(app);
    std::vector<std::string> args = {"--headless"};
    if (!ending.keys.empty()) args.insert(args.end(), {"--keys", ending.keys});
    args.insert(args.end(), printer_args.begin(), printer_args.end());
    args.push_back(app.string());
    Korvante korvante(args, app / "output.txt");
    if (ending.signal) {
        if (!wait_for_file(app / kReady)) {
            ADD_FAILURE() << ending.what << ": the module did not get to the end of its report";
            return {};
        }
        korvante.signal(ending.signal, ending.to_group);
    }
    const Ended ended = korvante.wait();
    output = read_file(app / "output.txt");
    return ended;
}

std::string all_bytes() {
    std::string bytes;
    for (const std::string& page : testing::three_page_report().pages) bytes += page;
    return bytes;
}

std::string all_text() {
    std::string text;
    for (const auto& lines : testing::three_page_report().page_lines) {
        for (const std::string& line : lines) text += line + "\r\n";
        text += "\x0C";
    }
    return text;
}

class PrinterRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::access((std::string(KORVANTE_BIN_DIR) + "/korvante").c_str(), X_OK), 0);
    }
};

TEST_F(PrinterRun, EveryWayARunEndsFinishesThePdf) {
    ASSERT_TRUE(testing::have_pdf_tools()) << "pdftotext (poppler-utils) is needed";
    const Ending endings[] = {
        {"EXIT", kExit, "", 0, false, {false, 0}},
        {"the fatal report", {0xCD, 0x64, 0xB5}, "", 0, false, {false, 4}},
        {"Ctrl-C at a key read", kReadKeyThenExit, "{Ctrl-C}", 0, false, {false, 4}},
        {"the key script used up", kReadKeyThenExit, "", 0, false, {false, 3}},
        {"a machine fault", {0xFA, 0xF4}, "", 0, false, {false, 70}},  // CLI, HLT
        {"SIGTERM", {}, "", SIGTERM, false, {true, SIGTERM}},
        {"SIGHUP", {}, "", SIGHUP, false, {true, SIGHUP}},
        {"SIGINT to the process group", {}, "", SIGINT, true, {true, SIGINT}},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        TempDir app;
        std::string output;
        EXPECT_EQ(run_report(app.path(), {"--printer-pdf", (app / "out.pdf").string()}, ending,
                             output),
                  ending.ended)
            << output;
        EXPECT_EQ(testing::pages_text(testing::pdf_pages(
                      app / "out.pdf", testing::printer_cell(testing::kLetterWidth, 80))),
                  testing::pages_text(testing::three_page_report().page_lines));
    }
}

TEST_F(PrinterRun, EveryTextSinkKeepsAllOfARunEndedByASignal) {
    const struct {
        const char* what;
        std::vector<std::string> args;  // OUT stands for the output file
        const char* out;                // in the application directory
        std::string printed;
        int signal;
        bool to_group;
    } sinks[] = {
        {"--printer", {"--printer", "OUT"}, "out.txt", all_bytes(), SIGTERM, false},
        {"--printer in UTF-8", {"--printer", "OUT", "--printer-encoding", "utf-8"}, "out.txt",
         all_text(), SIGHUP, false},
        {"--printer-command, Ctrl-C to the group", {"--printer-command", "cat > 'OUT'"}, "out.txt",
         all_bytes(), SIGINT, true},
        {"the default PRN.TXT", {}, "PRN.TXT", all_bytes(), SIGTERM, false},
    };
    for (const auto& sink : sinks) {
        SCOPED_TRACE(sink.what);
        TempDir app;
        std::vector<std::string> args = sink.args;
        for (std::string& arg : args) {
            const std::size_t at = arg.find("OUT");
            if (at != std::string::npos) arg.replace(at, 3, (app / sink.out).string());
        }
        const Ending ending{sink.what, {}, "", sink.signal, sink.to_group, {true, sink.signal}};
        std::string output;
        EXPECT_EQ(run_report(app.path(), args, ending, output), ending.ended) << output;
        EXPECT_EQ(read_file(app / sink.out), sink.printed);
    }
}

TEST_F(PrinterRun, APauseLongerThanTheGapEndsAJobWhileTheProgramRuns) {
    const auto report = testing::three_page_report();
    const struct {
        const char* what;
        std::vector<std::string> gap;
        std::vector<std::string> jobs;
    } cases[] = {
        {"gap of 0.2 seconds", {"--printer-job-gap", "0.2"}, {report.pages[0], report.pages[1]}},
        {"the default gap", {}, {report.pages[0] + report.pages[1]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir app;
        fs::create_directory(app / "jobs");
        PrintingModule module;
        // The gap is looked at between slices of module code, which in this wait on the
        // clock take a good part of a second under the sanitizers on a busy machine: the
        // pause of 2 s holds a slice's end well after the short gap, and ends well before
        // the default one.
        module.print(report.pages[0]).wait_ticks(36).print(report.pages[1]).exit();
        module.write(app.path());
        const std::string jobs = (app / "jobs").string();
        std::vector<std::string> args = {
            "--headless", "--printer-command",
            "n=$(ls '" + jobs + "' | wc -l); cat > '" + jobs + "'/job$((n + 1))"};
        args.insert(args.end(), c.gap.begin(), c.gap.end());
        args.push_back(app.path().string());
        Korvante korvante(args, app / "output.txt");
        EXPECT_EQ(korvante.wait(), (Ended{false, 0})) << read_file(app / "output.txt");
        for (std::size_t i = 0; i < c.jobs.size(); ++i)
            EXPECT_EQ(read_file(jobs + "/job" + std::to_string(i + 1)), c.jobs[i]) << i + 1;
        EXPECT_FALSE(fs::exists(jobs + "/job" + std::to_string(c.jobs.size() + 1)));
    }
}

TEST_F(PrinterRun, ASecondSignalEndsARunStuckOnThePrinter) {
    TempDir app;
    // More than a pipe holds, for a command that never reads: the printing blocks.
    PrintingModule module;
    module.print(std::string(40000, 'x'), 2).exit();
    module.write(app.path());
    const std::string pid_file = (app / "pid").string();
    const std::string command =
        "echo $$ > '" + pid_file + ".new' && mv '" + pid_file + ".new' '" + pid_file + "' && exec sleep 30";
    Korvante korvante({"--headless", "--printer-command", command, app.path().string()},
                      app / "output.txt");
    ASSERT_TRUE(wait_for_file(pid_file));
    std::this_thread::sleep_for(300ms);
    korvante.signal(SIGTERM, false);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(korvante.running()) << "the first signal waits for the printing";
    korvante.signal(SIGTERM, false);
    EXPECT_EQ(korvante.wait(), (Ended{true, SIGTERM}));
    ::kill(std::stoi(read_file(pid_file)), SIGKILL);
}

}  // namespace
}  // namespace korvante::host
