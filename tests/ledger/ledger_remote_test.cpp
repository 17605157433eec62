// The ledger with a remote front end: korvante started with --remote-fd on one end of a
// socketpair, the test on the other typing keys, reading the screen's changes and
// receiving the printed report as a PDF.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/key_script.h"
#include "ledger/ledger_run.h"
#include "support/pdf_reader.h"
#include "support/remote_peer.h"

namespace korvante::testing {
namespace {

using host::remote::Type;

class LedgerRemote : public LedgerRun {
protected:
    // Starts korvante on the application with the socket as descriptor 3.
    void start(const std::vector<std::string>& extra = {}) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        std::vector<std::string> args = {(kBinDir / "korvante").string(), "--remote-fd", "3",
                                         "--clock", "09:00:00", "--date", "1995-06-15"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(app.path().string());
        const std::string errors = (out / "stderr.txt").string();
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
        peer_.emplace(fd_);
    }
    void TearDown() override {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    // korvante's exit status, waiting up to ten seconds.
    int exit_status() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(child_, &status, WNOHANG) == child_) {
                child_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10'000);
        }
        return -2;
    }
    void type(const std::string& script) { peer_->keys(host::parse_key_script(script)); }

    pid_t child_ = -1;
    int fd_ = -1;
    std::optional<RemotePeer> peer_;
};

TEST_F(LedgerRemote, AddAFindItPrintTheReportAsAPdfAndQuit) {
    start({"--printer-job-gap", "0.2"});
    ASSERT_TRUE(peer_->wait_for_row(0, "LEDGER   Customers and invoices")) << read_file(out / "stderr.txt");
    type("{F1}{F2}101{Enter}smith{Enter}");
    // A paste arrives as pasted: the field shows it as it was, not in the other case.
    peer_->send(Type::Paste, "1 High Street\rSpringfield\r555 1234\r");
    ASSERT_TRUE(peer_->wait_for_row(24, "Save the new customer?"));
    EXPECT_EQ(row({peer_->row_text(4)}, 0), "  Name       SMITH");
    type("{Enter}");
    ASSERT_TRUE(peer_->wait_for_row(24, "Customer 101 is saved."));
    type("{F4}smi{Enter}");
    ASSERT_TRUE(peer_->wait_for_row(24, "Customer 101."));
    EXPECT_EQ(row({peer_->row_text(5)}, 0), "  Street     1 High Street");

    type("{F10}{F3}{Enter}");
    ASSERT_TRUE(peer_->wait_for_row(24, "The report is printed."));
    const auto job = peer_->next_of(Type::PrintJob);
    ASSERT_TRUE(job) << "the job ends after the gap, while the program waits for a key";
    ASSERT_GT(job->payload.size(), 4u);
    EXPECT_EQ(job->payload.substr(0, 4), std::string("\1\0\0\0", 4)) << "job 1";
    EXPECT_EQ(job->payload.substr(4, 5), "%PDF-");
    if (have_pdf_tools()) {
        const fs::path pdf = out / "job-1.pdf";
        write_file(pdf, job->payload.substr(4));
        const PdfPages pages = pdf_pages(pdf, printer_cell(kA4Width, 80));
        ASSERT_EQ(pages.size(), 1u);
        std::string text;
        for (const std::string& line : pages[0]) text += line + "\n";
        EXPECT_NE(text.find("Customers and their"), std::string::npos) << text;
        EXPECT_NE(text.find("Total, customers: 1"), std::string::npos) << text;
        EXPECT_NE(text.find("101 SMITH"), std::string::npos) << text;
    }
    type("{Esc}{F10}");
    EXPECT_EQ(exit_status(), 0) << read_file(out / "stderr.txt");
    EXPECT_TRUE(peer_->next_of(Type::PrintJob, std::chrono::milliseconds(200)) == std::nullopt);
    EXPECT_TRUE(peer_->closed());
}

// A front end that goes away ends the session in order: the data stays whole.
TEST_F(LedgerRemote, AFrontEndThatGoesAwayEndsTheRunWithStatus3) {
    start();
    ASSERT_TRUE(peer_->wait_for_row(0, "LEDGER"));
    type("{F1}{F2}102{Enter}jones{Enter}");
    ASSERT_TRUE(peer_->wait_for_row(4, "JONES"));
    ::close(fd_);
    fd_ = -1;
    EXPECT_EQ(exit_status(), 3);
    EXPECT_NE(read_file(out / "stderr.txt").find("the front end closed the connection"),
              std::string::npos)
        << read_file(out / "stderr.txt");
    expect_indexes_clean();
}

}  // namespace
}  // namespace korvante::testing
