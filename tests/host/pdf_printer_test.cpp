// Print jobs drawn to PDF, read back with poppler's tools.

#include "host/pdf_printer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "host/print_layout.h"
#include "support/pdf_reader.h"
#include "support/printed_report.h"
#include "support/recording_printer.h"
#include "support/temp_dir.h"

namespace korvante::host {
namespace {

using testing::byte_span;
using testing::pdf_pages;
using testing::TempDir;

using testing::kA4Width;
using testing::kLetterWidth;
constexpr double kMargin = testing::kPrinterMargin;
// Gives the width of one column when the given number of columns shares a page of the given width;
// the expected right edges are built from it.
const auto cell = testing::printer_cell;

class PdfPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so missing tools fail the
        // test instead of passing unnoticed.
        ASSERT_TRUE(testing::have_pdf_tools()) << "pdftotext and pdfinfo (poppler-utils) are needed";
    }
    TempDir dir;
};

TEST_F(PdfPrinterTest, AReportOfThreePagesReadsBackPageByPage) {
    const auto report = testing::three_page_report();
    {
        // The inner block ends the printer's life before the file is read back. An empty string
        // from finish means that the file was written without error.
        PdfPrinter printer(dir / "report.pdf", Paper::A4, PdfPrinter::kDefaultPageLines);
        ASSERT_TRUE(printer.ready()) << printer.error();
        for (const std::string& page : report.pages) {
            // In pieces, as the print statement hands them over.
            for (std::size_t at = 0; at < page.size(); at += 140)
                printer.write(byte_span(std::string_view(page).substr(at, 140)));
        }
        EXPECT_EQ(printer.finish(), "");
    }
    // The reader is given the column width of an 80-column page, the layout in which the report
    // was drawn, so the text can be put back into its columns.
    EXPECT_EQ(testing::pages_text(pdf_pages(dir / "report.pdf", cell(kA4Width, 80))),
              testing::pages_text(report.page_lines));
    EXPECT_EQ(testing::pdf_page_size(dir / "report.pdf"), "595.276 x 841.89");
}

TEST_F(PdfPrinterTest, EachJobStartsAPageAndFitsItsWidestLine) {
    // 0x0F switches condensed print on and 0x12 switches it off again, so all 132 characters are
    // narrow.
    const std::string condensed = std::string("\x0F") + std::string(132, 'c') + "\x12\r\n";
    // The right edge shows which column grid was chosen. 100 characters use the 132-column grid
    // and so end at 100 of its cells, short of the margin. The "e" with 120 blanks stays on the
    // 80-column grid and ends after one cell, because trailing blanks do not count as width.
    const struct {
        const char* what;
        std::string job;
        double right_edge;
    } jobs[] = {
        {"80 columns fill the width", std::string(80, 'a') + "\r\n", kLetterWidth - kMargin},
        {"81 to 132 are a wide report", std::string(100, 'b') + "\r\n",
         kMargin + 100 * cell(kLetterWidth, 132)},
        {"132 condensed fit in 80", condensed,
         kMargin + 132 * kCondensedWidth * cell(kLetterWidth, 80)},
        {"wider still: the line itself", std::string(200, 'd') + "\r\n", kLetterWidth - kMargin},
        {"blanks do not widen", std::string("e") + std::string(120, ' ') + "\r\n",
         kMargin + cell(kLetterWidth, 80)},
    };
    {
        PdfPrinter printer(dir / "jobs.pdf", Paper::Letter, 66);
        ASSERT_TRUE(printer.ready()) << printer.error();
        for (const auto& job : jobs) {
            printer.write(byte_span(job.job));
            // Ending the job after each write gives every entry its own page, which lets the edges
            // below be matched with the jobs by index.
            printer.end_job();
        }
        EXPECT_EQ(printer.finish(), "");
    }
    const std::vector<double> edges = testing::pdf_right_edges(dir / "jobs.pdf");
    ASSERT_EQ(edges.size(), std::size(jobs));
    for (std::size_t i = 0; i < edges.size(); ++i)
        EXPECT_NEAR(edges[i], jobs[i].right_edge, 0.5) << jobs[i].what;
    EXPECT_EQ(testing::pdf_page_size(dir / "jobs.pdf"), "612 x 792");
}

TEST_F(PdfPrinterTest, PageLengthAndFormFeedsMakeThePages) {
    // At 10 lines a page, 25 lines make pages of 10, 10 and 5. The first form feed ends the third
    // page; the second finds nothing on the new page and adds no blank one, and neither does the
    // form feed at the very end. That leaves four pages.
    std::string job;
    for (int line = 1; line <= 25; ++line) job += "line " + std::to_string(line) + "\r\n";
    // The literal is split after the second \x0C because the "a" that follows is a hexadecimal
    // digit and would be read as part of the escape.
    job += "\x0C\x0C" "after two form feeds\r\n\x0C";
    {
        PdfPrinter printer(dir / "lines.pdf", Paper::A4, 10);
        printer.write(byte_span(job));
        EXPECT_EQ(printer.finish(), "");
    }
    const auto pages = pdf_pages(dir / "lines.pdf", cell(kA4Width, 80));
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].front(), "line 1");
    EXPECT_EQ(pages[0].back(), "line 10");
    EXPECT_EQ(pages[2].front(), "line 21");
    EXPECT_EQ(pages[2].back(), "line 25");
    EXPECT_EQ(pages[3], std::vector<std::string>{"after two form feeds"});
}

// A reader opening the file after a job finds that job's pages in a whole document while
// the program prints on; reached through a link, the file behind it is the one replaced.
TEST_F(PdfPrinterTest, EachEndedJobIsInTheFileAtOnce) {
    std::filesystem::create_directory(dir / "out");
    testing::write_file(dir / "out" / "report.pdf", "");
    std::filesystem::create_symlink("out/report.pdf", dir / "link.pdf");
    PdfPrinter printer(dir / "link.pdf", Paper::A4, 66);
    ASSERT_TRUE(printer.ready()) << printer.error();
    const char* jobs[] = {"first job\r\n", "second job\r\n\x0Cits second page\r\n", "third\r\n"};
    std::vector<std::vector<std::string>> expected;
    for (const char* job : jobs) {
        printer.write(byte_span(job));
        printer.end_job();
        for (std::string_view text = job; !text.empty();) {
            const std::size_t feed = text.find('\x0C');
            std::string page(text.substr(0, feed));
            expected.push_back({page.substr(0, page.find('\r'))});
            text = feed == std::string_view::npos ? "" : text.substr(feed + 1);
        }
        EXPECT_EQ(testing::pages_text(pdf_pages(dir / "out" / "report.pdf", cell(kA4Width, 80))),
                  testing::pages_text(expected))
            << job;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pdf"));
    }
    printer.write(byte_span("never ended"));
    EXPECT_EQ(pdf_pages(dir / "out" / "report.pdf", cell(kA4Width, 80)).size(), 4u);
    EXPECT_EQ(printer.finish(), "");
    EXPECT_EQ(pdf_pages(dir / "out" / "report.pdf", cell(kA4Width, 80)).size(), 5u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"),
                            std::filesystem::directory_iterator()),
              1)
        << "no new file is left beside it";
}

// A pipe (korvante --printer-pdf /dev/stdout | lp) stays open from the start and gets the
// whole document once, at the end.
TEST_F(PdfPrinterTest, APipeGetsTheWholeDocumentOnce) {
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        std::ifstream in(dir / "pipe", std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    {
        PdfPrinter printer(dir / "pipe", Paper::A4, 66);
        ASSERT_TRUE(printer.ready()) << printer.error();
        for (const char* job : {"first job\r\n", "second job\r\n"}) {
            printer.write(byte_span(job));
            printer.end_job();
        }
        EXPECT_EQ(printer.finish(), "");
    }
    reader.join();
    testing::write_file(dir / "received.pdf", received);
    EXPECT_EQ(testing::pages_text(pdf_pages(dir / "received.pdf", cell(kA4Width, 80))),
              testing::pages_text({{"first job"}, {"second job"}}));
}

TEST_F(PdfPrinterTest, AFileThatCannotBeCreatedIsReportedAtOnce) {
    // The parent directories do not exist. The constructor does not throw for this; the failure is
    // kept for ready and error, and finish reports it again.
    PdfPrinter printer(dir / "no" / "such" / "out.pdf", Paper::A4, 66);
    EXPECT_FALSE(printer.ready());
    EXPECT_NE(printer.error().find("out.pdf"), std::string::npos) << printer.error();
    printer.write(byte_span("x"));  // dropped, never a crash
    EXPECT_FALSE(printer.finish().empty());
}

}  // namespace
}  // namespace korvante::host
