#include "host/printer_sinks.h"

#include <cstring>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/print_jobs.h"
#include "host/printer_helper.h"
#include "host/run_confinement.h"
#include "support/recording_printer.h"
#include "support/temp_dir.h"

namespace korvante::host {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using korvante::testing::RecordingPrinter;
using korvante::testing::TempDir;

// The length comes from strlen, so text with a NUL inside would be cut there. The span owns
// nothing; the text must outlive its use.
std::span<const uint8_t> bytes(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

TEST(FilePrinter, ReplaceStartsEmptyAndAppendAddsAtFirstByte) {
    TempDir dir;
    testing::write_file(dir / "out.txt", "old");
    {
        FilePrinter printer(dir / "out.txt", FilePrinter::Mode::Replace);
        ASSERT_TRUE(printer.ready());
        EXPECT_EQ(read_file(dir / "out.txt"), "") << "replaced before anything is printed";
        printer.write(bytes("A\r\n\x0C"));
        EXPECT_EQ(printer.finish(), "");
    }
    EXPECT_EQ(read_file(dir / "out.txt"), "A\r\n\x0C");
    {
        // Append differs from Replace before the first byte: Replace has already emptied its file
        // at construction, while Append has not even created one.
        FilePrinter printer(dir / "prn.txt", FilePrinter::Mode::Append);
        EXPECT_EQ(printer.finish(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "prn.txt")) << "no file for a run that prints nothing";
    // Two printers, one after the other, stand for two runs: the second must add to the file the
    // first one left.
    for (const char* text : {"one ", "two"}) {
        FilePrinter printer(dir / "prn.txt", FilePrinter::Mode::Append);
        printer.write(bytes(text));
        printer.finish();
    }
    EXPECT_EQ(read_file(dir / "prn.txt"), "one two");
}

TEST(FilePrinter, ReportsAFileItCannotCreate) {
    TempDir dir;
    // The parent directories do not exist, so opening fails in the constructor. The error has to
    // show up in ready, in error with the file's name, and again in finish.
    FilePrinter printer(dir / "no" / "such" / "dir.txt", FilePrinter::Mode::Replace);
    EXPECT_FALSE(printer.ready());
    EXPECT_NE(printer.error().find("dir.txt"), std::string::npos);
    printer.write(bytes("x"));  // dropped, never a crash
    EXPECT_FALSE(printer.finish().empty());
}

TEST(CommandPrinter, FeedsTheCommandAndHandsBackWhatItSaid) {
    TempDir dir;
    const std::string out = (dir / "printed").string();
    // The output of cat goes to the file, so the echo is what is left for finish to hand back.
    CommandPrinter printer("cat > '" + out + "'; echo queued");
    printer.write(bytes("page 1\r\n"));
    printer.write(bytes("page 2\r\n"));
    // Must come before the file is read: until the command has ended, the file may still be
    // incomplete.
    const std::string said = printer.finish();
    EXPECT_EQ(read_file(out), "page 1\r\npage 2\r\n");
    EXPECT_NE(said.find("queued"), std::string::npos) << said;
}

TEST(CommandPrinter, ReportsACommandThatFailsOrStopsReading) {
    {
        CommandPrinter printer("exit 3");
        printer.write(bytes("x"));
        EXPECT_NE(printer.finish().find("exit status 3"), std::string::npos);
    }
    {
        // The command exits without reading: later writes fail instead of killing the run.
        CommandPrinter printer("exec 0<&-; exit 0");
        // At 1 MiB this is more than a pipe holds by default on Linux, so the write cannot simply
        // vanish into the buffer of a command that does not read.
        std::string big(1 << 20, 'x');
        printer.write({reinterpret_cast<const uint8_t*>(big.data()), big.size()});
        printer.write(bytes("more"));
        // The command itself exits with status 0, so the message has to come from the failed
        // write.
        EXPECT_NE(printer.finish().find("stopped taking output"), std::string::npos);
    }
    {
        CommandPrinter printer("true");  // never started: nothing printed
        EXPECT_EQ(printer.finish(), "");
    }
}

TEST(CommandPrinter, EachJobIsARunOfItsOwnInOrder) {
    TempDir dir;
    const std::string jobs = (dir / "jobs").string();
    std::filesystem::create_directory(jobs);
    // A run that overlapped the one before would count the same files and overwrite it.
    CommandPrinter printer("sleep 0.05; n=$(ls '" + jobs + "' | wc -l); cat > '" + jobs +
                           "'/job$((n + 1)); echo job $((n + 1))");
    // Two writes per job show that a job stays open from one write to the next until end_job; each
    // file must hold both parts.
    for (const char* job : {"first\r\n\x0C", "second\r\n", "third\r\n"}) {
        printer.write(bytes(job));
        printer.write(bytes("more\r\n"));
        printer.end_job();
    }
    printer.end_job();  // no job open: no run
    // What the runs said is collected over all three jobs, not just the last.
    const std::string said = printer.finish();
    EXPECT_EQ(read_file(jobs + "/job1"), "first\r\n\x0Cmore\r\n");
    EXPECT_EQ(read_file(jobs + "/job2"), "second\r\nmore\r\n");
    EXPECT_EQ(read_file(jobs + "/job3"), "third\r\nmore\r\n");
    EXPECT_FALSE(std::filesystem::exists(jobs + "/job4"));
    for (const char* line : {"job 1", "job 2", "job 3"})
        EXPECT_NE(said.find(line), std::string::npos) << said;
}

TEST(PrintJobs, AJobEndsAfterTheGapWithoutOutput) {
    auto target = std::make_shared<RecordingPrinter>();
    // The clock is a variable read through the lambda's reference, so the test moves time by
    // assignment and needs no sleep.
    PrintJobs::Clock::time_point now{};
    PrintJobs jobs(target, 5s, [&now] { return now; });
    const auto at = [](std::chrono::milliseconds t) { return PrintJobs::Clock::time_point{} + t; };

    EXPECT_EQ(jobs.check(), std::nullopt) << "no job open";
    jobs.write(bytes("page 1\r\n"));
    now = at(1s);
    // While a job is open, check returns the moment it will end: the write at 0 s plus the gap of
    // 5 s. The write at 4 s moves that to 9 s.
    EXPECT_EQ(jobs.check(), at(5s));
    now = at(4s);
    jobs.write(bytes("\x0Cpage 2\r\n"));  // a form feed goes on with the job
    now = at(8999ms);
    EXPECT_EQ(jobs.check(), at(9s));
    EXPECT_EQ(target->jobs_ended, 0);
    // The end itself counts as over: at 8.999 s the job is still open, at exactly 9 s it is
    // closed.
    now = at(9s);
    EXPECT_EQ(jobs.check(), std::nullopt);
    EXPECT_EQ(target->jobs_ended, 1);
    // Later checks must not end the same job a second time.
    now = at(60s);
    EXPECT_EQ(jobs.check(), std::nullopt);
    EXPECT_EQ(target->jobs_ended, 1);
    jobs.write(bytes("next\r\n"));
    // A write after the end opens a new job, timed from 60 s.
    EXPECT_EQ(jobs.check(), at(65s));
    EXPECT_EQ(jobs.finish(), "");
    EXPECT_EQ(target->finished, 1);
    EXPECT_EQ(target->printed, "page 1\r\n\x0Cpage 2\r\nnext\r\n");
}

TEST(Utf8TextPrinter, AJobEndsAHalfReadCommand) {
    auto target = std::make_shared<RecordingPrinter>();
    Utf8TextPrinter printer(target);
    // The count FF FF announces 65535 bytes of graphics. If end_job did not drop the command, the
    // three bytes printed next would be swallowed as its data.
    printer.write(bytes("\x1BK\xFF\xFF"));  // graphics that never came
    printer.end_job();
    printer.write(bytes("\xDA\xC4\xBF"));
    EXPECT_EQ(target->printed, "┌─┐");
    EXPECT_EQ(target->jobs_ended, 1);
}

// A confined process may start no command: its jobs go to the helper forked before the
// walls, which runs the command for each, in order, and hands back what they said and how
// they ended.
TEST(PrinterHelper, RunsTheCommandForEachJobOfAConfinedProcess) {
    TempDir drive;
    std::filesystem::create_directory(drive / "jobs");
    const std::string jobs = (drive / "jobs").string();
    const std::string command = "n=$(ls '" + jobs + "' | wc -l); cat > '" + jobs +
                                "'/job$((n + 1)); echo queued $((n + 1)); exit 3";
    const pid_t child = ::fork();
    if (child == 0) {
        std::string error;
        auto helper = PrinterHelper::start(
            [&command] { return std::make_unique<CommandPrinter>(command); }, error);
        HostOptions options;
        options.application.dos.drives['C'] = drive.path();
        try {
            confine_run(options, {});
        } catch (...) {
            ::_exit(2);
        }
        if (!helper)
            ::_exit(3);
        helper->write(bytes("first\r\n"));
        helper->end_job();
        helper->write(bytes("second\r\n"));
        const std::string report = helper->finish();
        const int fd = ::open((drive / "report").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool written = fd >= 0 && ::write(fd, report.data(), report.size()) ==
                                            ssize_t(report.size());
        ::_exit(written ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(drive / "jobs" / "job1"), "first\r\n");
    EXPECT_EQ(read_file(drive / "jobs" / "job2"), "second\r\n");
    const std::string report = read_file(drive / "report");
    EXPECT_NE(report.find("ended with exit status 3"), std::string::npos) << report;
    EXPECT_NE(report.find("queued 1"), std::string::npos) << report;
    EXPECT_NE(report.find("queued 2"), std::string::npos) << report;
}

}  // namespace
}  // namespace korvante::host
