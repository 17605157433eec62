#include "host/command_line.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/usage_error.h"
#include "support/temp_dir.h"

namespace korvante::host {
namespace {

namespace fs = std::filesystem;
using korvante::testing::TempDir;

// The views point into the strings of args. Taking args by value keeps those strings alive until
// the parser has returned, so callers can pass lists of temporaries.
HostOptions parse(std::vector<std::string> args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    return parse_command_line(views);
}

TEST(CommandLine, DefaultsFollowTheApplicationDirectory) {
    TempDir dir;
    const HostOptions options = parse({dir.path().string()});
    const fs::path app = fs::canonical(dir.path());
    EXPECT_EQ(options.action, HostOptions::Action::Run);
    EXPECT_EQ(options.app_dir, app);
    EXPECT_EQ(options.application.dos.drives.at('C'), app);
    EXPECT_EQ(options.application.dos.current_drive, 'C');
    EXPECT_EQ(options.printer.kind, PrinterChoice::Kind::DefaultFile);
    EXPECT_EQ(options.printer.file, app / "PRN.TXT");
    EXPECT_FALSE(options.headless);
    EXPECT_EQ(options.application.dos.country, 1);
    EXPECT_FALSE(options.application.dos.fixed_clock_seconds);
    EXPECT_FALSE(options.application.dos.start_date);
    EXPECT_EQ(options.application.dos.block_cache_bytes, 256u * 1024);
}

TEST(CommandLine, BlockCacheSizesInKilobytesOrWithAUnit) {
    TempDir dir;
    const std::string d = dir.path().string();
    const struct {
        const char* value;
        std::size_t bytes;
    } cases[] = {
        {"0", 0}, {"512", 512 * 1024}, {"16k", 16 * 1024}, {"4M", 4 << 20}, {"64m", 64 << 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse({"--block-cache", c.value, d}).application.dos.block_cache_bytes, c.bytes)
            << c.value;
}

TEST(CommandLine, ReadsEveryOption) {
    TempDir dir;
    fs::create_directory(dir / "data");
    // The line breaks in this file must not turn into keys: it contributes a, b and F1 to the list
    // checked below.
    testing::write_file(dir / "keys.txt", "ab\n{F1}\n");
    // Both spellings are mixed on purpose, a value in the next argument and a value after "=". The
    // drive is given as a lower-case d and is looked up as 'D' below, while the application
    // directory still becomes drive C.
    const HostOptions options =
        parse({"--headless", "--drive", "d=" + (dir / "data").string(), "--path=C:\\LIB;D:\\",
               "--printer-command", "lp -d office", "--printer-encoding", "utf-8",
               "--printer-job-gap", "0.25", "--country", "de", "--mono", "--clock",
               "23:59:58", "--date", "2024-02-29", "--keys", "x{Enter}", "--keys-file", (dir / "keys.txt").string(),
               "--screen", "s.txt", "--attrs=a.txt", "--html", "s.html", "--svg", "s.svg",
               "--screen-at-wait", "waits", "--trace", "t.log", "--bells", "b.txt",
               "--free-space", "4096",
               dir.path().string()});
    const dos::Settings& dos = options.application.dos;
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(dos.drives.at('D'), fs::canonical(dir / "data"));
    EXPECT_EQ(dos.drives.at('C'), fs::canonical(dir.path()));
    EXPECT_EQ(dos.path_value, "C:\\LIB;D:\\");
    EXPECT_EQ(options.printer.kind, PrinterChoice::Kind::Command);
    EXPECT_EQ(options.printer.command, "lp -d office");
    EXPECT_EQ(options.printer.encoding, PrinterChoice::Encoding::Utf8);
    // The gap is given in seconds with a fraction and kept in milliseconds: 0.25 becomes 250.
    EXPECT_EQ(options.printer.job_gap, std::chrono::milliseconds(250));
    EXPECT_EQ(dos.country, 49);
    EXPECT_TRUE(dos.monochrome);
    // 82800 + 3540 + 58 = 86398 seconds since midnight. The u suffix keeps the sum unsigned.
    EXPECT_EQ(dos.fixed_clock_seconds, 23u * 3600 + 59 * 60 + 58);
    // A leap day shows that the date is checked against its own year; the same day in 2023 is
    // among the rejected values further down.
    EXPECT_EQ(dos.start_date, std::chrono::year(2024) / 2 / 29);
    EXPECT_EQ(dos.free_space_cap, 4096u);
    // The keys of --keys come first here, then those of the file: x and Enter, followed by a, b
    // and F1. F1 has no character, so its first member is 0 and the second one identifies it.
    EXPECT_EQ(options.keys, (std::vector<dos::Key>{
                                {'x', 0x2D}, {0x0D, 0x1C}, {'a', 0x1E}, {'b', 0x30}, {0, 0x3B}}));
    EXPECT_EQ(options.screen_file, fs::path("s.txt"));
    EXPECT_EQ(options.attrs_file, fs::path("a.txt"));
    EXPECT_EQ(options.html_file, fs::path("s.html"));
    EXPECT_EQ(options.svg_file, fs::path("s.svg"));
    EXPECT_EQ(options.screen_at_wait, fs::path("waits"));
    EXPECT_EQ(options.application.trace_file, fs::path("t.log"));
    EXPECT_EQ(options.bells_file, fs::path("b.txt"));
}

TEST(CommandLine, PrinterSettingsAndTheirDefaults) {
    TempDir dir;
    const std::string d = dir.path().string();
    // Encoding and job gap have their defaults even when no printer option is given at all.
    const PrinterChoice text = parse({d}).printer;
    EXPECT_EQ(text.encoding, PrinterChoice::Encoding::Cp437);
    EXPECT_EQ(text.job_gap, std::chrono::seconds(5));
    // Without --printer-paper the country decides: none given means Letter, "de" means A4. An
    // explicit paper wins over the country, as the row with "uk" and "letter" shows. The page
    // length is 66 lines unless set, and 1 is accepted while 0 is refused in the table of bad
    // values.
    const struct {
        std::vector<std::string> args;
        Paper paper;
        int page_lines;
    } cases[] = {
        {{"--printer-pdf", "out.pdf", d}, Paper::Letter, 66},
        {{"--printer-pdf", "out.pdf", "--country", "de", d}, Paper::A4, 66},
        {{"--printer-pdf=out.pdf", "--printer-paper", "letter", "--country", "uk",
          "--printer-page-lines", "72", d},
         Paper::Letter, 72},
        {{"--printer-pdf", "out.pdf", "--printer-paper", "a4", "--printer-page-lines", "1", d},
         Paper::A4, 1},
    };
    for (const auto& c : cases) {
        const PrinterChoice pdf = parse(c.args).printer;
        EXPECT_EQ(pdf.kind, PrinterChoice::Kind::Pdf);
        EXPECT_EQ(pdf.file, fs::path("out.pdf"));
        EXPECT_EQ(pdf.paper, c.paper);
        EXPECT_EQ(pdf.page_lines, c.page_lines);
    }
}

// A remote front end gets the print jobs as PDF documents unless a printer is chosen.
TEST(CommandLine, RemoteFrontEndDescriptorsAndItsPrinter) {
    TempDir dir;
    const std::string d = dir.path().string();
    const HostOptions socket = parse({"--remote-fd", "0", "--printer-page-lines", "60", d});
    ASSERT_TRUE(socket.remote);
    EXPECT_EQ(socket.remote->input, 0);
    EXPECT_EQ(socket.remote->output, 0);
    EXPECT_EQ(socket.printer.kind, PrinterChoice::Kind::Remote);
    EXPECT_EQ(socket.printer.page_lines, 60);
    const HostOptions pipes = parse({"--remote-fd=0,1", "--printer", "p.txt", d});
    EXPECT_EQ(pipes.remote->input, 0);
    EXPECT_EQ(pipes.remote->output, 1);
    EXPECT_EQ(pipes.printer.kind, PrinterChoice::Kind::File);
    EXPECT_FALSE(parse({d}).remote);
}

TEST(CommandLine, HelpAndVersionWinOverEverythingAfterThem) {
    // The unknown option after --help raises no error, and neither line needs an application
    // directory.
    EXPECT_EQ(parse({"--help", "--bogus"}).action, HostOptions::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, HostOptions::Action::Version);
    const std::string help = help_text();
    // The last three entries are key script notation rather than options, so the help also has to
    // explain how keys are written.
    for (const char* option : {"--drive", "--path", "--printer", "--printer-command", "--no-printer",
                               "--printer-pdf", "--printer-encoding", "--printer-job-gap",
                               "--printer-page-lines", "--printer-paper",
                               "--country", "--mono", "--clock", "--date", "--headless", "--keys",
                               "--keys-file", "--screen", "--attrs", "--html", "--svg",
                               "--screen-at-wait", "--trace", "--bells", "--help", "--version",
                               "{Shift-Tab}", "{xHH}", "{{}"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(CommandLine, RejectsBadOptionsAndValuesByName) {
    TempDir dir;
    testing::write_file(dir / "file", "");
    const std::string d = dir.path().string();
    struct Bad {
        std::vector<std::string> args;
        const char* message_part;
    };
    const Bad cases[] = {
        {{"--frobnicate", d}, "--frobnicate"},
        {{"-x", d}, "-x"},
        {{d, d}, "more than one application directory"},
        {{(dir / "missing").string()}, "no such directory"},
        {{(dir / "file").string()}, "not a directory"},
        {{"--keys"}, "--keys needs a value"},
        {{"--headless", "--keys", "{Nope}", d}, "{Nope}"},
        {{"--keys", "x", d}, "needs --headless"},
        {{"--headless", "--keys-file", (dir / "none.txt").string(), d}, "cannot read"},
        {{"--headless", "--keys-file", d, d}, "the file after --keys-file is missing"},
        {{"--drive", "C:" + d, d}, "--drive"},
        {{"--drive", "1=" + d, d}, "--drive"},
        {{"--drive", "E=" + (dir / "missing").string(), d}, "no such directory"},
        {{"--drive", "E=" + d, "--drive", "e=" + d, d}, "mapped twice"},
        {{"--country", "atlantis", d}, "--country"},
        {{"--country", "999", d}, "--country"},
        {{"--clock", "24:00:00", d}, "--clock"},
        {{"--clock", "12:60:00", d}, "--clock"},
        {{"--clock", "12:00", d}, "--clock"},
        {{"--clock", "12:00:00x", d}, "--clock"},
        {{"--clock", "1a:00:00", d}, "--clock"},
        {{"--date", "2023-02-29", d}, "--date"},
        {{"--date", "1979-12-31", d}, "not a date DOS knows"},
        {{"--date", "2100-01-01", d}, "not a date DOS knows"},
        {{"--date", "2024-2-29", d}, "expected YYYY-MM-DD"},
        {{"--date", "2024/02/29", d}, "expected YYYY-MM-DD"},
        {{"--date", "+024-02-29", d}, "expected YYYY-MM-DD"},
        {{"--date", "2024-02-29x", d}, "expected YYYY-MM-DD"},
        {{"--printer", "p.txt", "--no-printer", d}, "choose one printer"},
        {{"--printer", "", d}, "--printer"},
        {{"--printer-pdf", "", d}, "--printer-pdf"},
        {{"--printer-pdf", "a.pdf", "--printer", "b.txt", d}, "choose one printer"},
        {{"--printer-encoding", "latin1", d}, "--printer-encoding"},
        {{"--printer-job-gap", "0", d}, "--printer-job-gap"},
        {{"--printer-job-gap", "0.0001", d}, "--printer-job-gap"},
        {{"--printer-job-gap", "-1", d}, "--printer-job-gap"},
        {{"--printer-job-gap", "5s", d}, "--printer-job-gap"},
        {{"--printer-job-gap", "1.", d}, "--printer-job-gap"},
        {{"--printer-job-gap", "86401", d}, "--printer-job-gap"},
        {{"--printer-page-lines", "0", d}, "--printer-page-lines"},
        {{"--printer-page-lines", "256", d}, "--printer-page-lines"},
        {{"--printer-paper", "a3", d}, "--printer-paper"},
        {{"--printer-pdf", "a.pdf", "--printer-encoding", "utf-8", d}, "applies to the text printers"},
        {{"--no-printer", "--printer-encoding", "utf-8", d}, "applies to the text printers"},
        {{"--printer-page-lines", "60", d}, "--printer-page-lines applies to --printer-pdf"},
        {{"--printer", "p.txt", "--printer-paper", "a4", d}, "--printer-paper applies to"},
        {{"--printer", "p.txt", "--printer-job-gap", "2", d}, "--printer-job-gap applies to"},
        {{"--remote-fd", "x", d}, "expected a descriptor number"},
        {{"--remote-fd", "1,", d}, "expected a descriptor number"},
        {{"--remote-fd", "2", d}, "standard error is for messages"},
        {{"--remote-fd", "0,987", d}, "descriptor 987 is not open"},
        {{"--remote-fd", "0", "--headless", d}, "exclude each other"},
        {{"--mono=yes", d}, "--mono takes no value"},
        {{"--path", "C:\\\xE2\x82\xAC", d}, "--path"},
        {{"--free-space", "lots", d}, "--free-space"},
        {{"--block-cache", "", d}, "expected a size in KB"},
        {{"--block-cache", "M", d}, "expected a size in KB"},
        {{"--block-cache", "-1", d}, "expected a size in KB"},
        {{"--block-cache", "1.5M", d}, "expected a size in KB"},
        {{"--block-cache", "4G", d}, "expected a size in KB"},
        {{"--block-cache", "65M", d}, "from 0 to 64M"},
        {{"--block-cache", "65537", d}, "from 0 to 64M"},
        {{"--block-cache", "99999999999999999999", d}, "from 0 to 64M"},
    };
    for (const Bad& c : cases) {
        std::string joined;
        for (const auto& arg : c.args) joined += arg + " ";
        try {
            parse(c.args);
            ADD_FAILURE() << "accepted: " << joined;
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << joined << "-> " << error.what();
        }
    }
}

// What the user may not read is refused with the reason, not run as an empty drive. The
// command line is parsed in a child that runs as "nobody" when the test runs as root, for
// whom every directory is readable.
TEST(CommandLine, DirectoriesTheUserCannotReadAreRefused) {
    TempDir dir;
    // The child must be able to pass through this directory after it has changed its user.
    // Otherwise every case would be refused because of the parent and not because of the directory
    // under test.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path unreadable = dir / "unreadable", unsearchable = dir / "unsearchable",
                   closed = dir / "closed", inner = dir / "closed" / "inner";
    // All four are created before any mode changes, because an ordinary user could not create
    // inner once closed has lost its permissions.
    for (const fs::path& p : {unreadable, unsearchable, closed, inner})
        fs::create_directory(p);
    // Mode 0111 lets a user enter the directory but not list it; 0444 lets him list the names but
    // not reach the entries. Mode 0 on closed blocks the way to inner, whose own mode is left
    // alone.
    fs::permissions(unreadable, fs::perms(0111));
    fs::permissions(unsearchable, fs::perms(0444));
    fs::permissions(closed, fs::perms(0));
    const struct Case {
        std::vector<std::string> args;
        const char* message_part;
    } cases[] = {
        {{unreadable.string()}, "cannot read the directory: Permission denied"},
        {{unsearchable.string()}, "cannot read the directory: Permission denied"},
        {{inner.string()}, "Permission denied"},
        {{"--drive", "D=" + unreadable.string(), dir.path().string()}, "--drive"},
    };
    for (const Case& c : cases) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        // Each case has its own child, as a process that has given up root cannot take it back for
        // the next case or for later tests.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            // This is sent when parse returns normally. It contains none of the expected
            // fragments, so the parent reports a failure.
            std::string said = "accepted";
            // The groups go first and the user last: after setuid the process would no longer have
            // the right to call setgroups or setgid. A run that is not root skips this and parses
            // under its own user.
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                                     ::setuid(65534) != 0)) {
                said = "cannot become nobody";
            } else {
                try {
                    parse(c.args);
                } catch (const UsageError& error) {
                    said = error.what();
                }
            }
            // The message is short enough for the pipe to hold it whole. The child then leaves
            // through _exit, so no destructors or exit handlers run in it and the parent's TempDir
            // and test report stay untouched.
            const ssize_t ignored = ::write(pipe_fds[1], said.data(), said.size());
            (void)ignored;
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        std::string said;
        char buffer[512];
        // The loop ends when read returns 0, which needs every write end closed; that is why the
        // parent has closed its own copy. Reading comes before waitpid, so the child can never be
        // stuck on a full pipe.
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, std::size_t(n));
        ::close(pipe_fds[0]);
        ::waitpid(child, nullptr, 0);
        // The skip is decided here because one made in the child would not reach the parent's test
        // result.
        if (said == "cannot become nobody")
            GTEST_SKIP() << "running as root without the right to change the user";
        EXPECT_NE(said.find(c.message_part), std::string::npos) << c.args.back() << ": " << said;
    }
    // With the modes restored, an ordinary user can remove the tree again. The mode of inner was
    // never changed.
    for (const fs::path& p : {unreadable, unsearchable, closed})
        fs::permissions(p, fs::perms(0755));
}

TEST(CommandLine, DoubleDashEndsOptions) {
    TempDir dir;
    fs::create_directory(dir / "--odd");
    const fs::path cwd = fs::current_path();
    // An absolute path would not begin with dashes, so the test moves into the directory to be
    // able to pass the bare name "--odd". The old working directory is restored before the result
    // is checked.
    fs::current_path(dir.path());
    const HostOptions options = parse({"--", "--odd"});
    fs::current_path(cwd);
    EXPECT_EQ(options.app_dir, fs::canonical(dir / "--odd"));
}

}  // namespace
}  // namespace korvante::host
