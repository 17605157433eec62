// Whole headless runs of the korvante command on an application directory without modules.

#include <gtest/gtest.h>

#include "host/korvante_command.h"
#include "host/wait_recorder.h"
#include "support/temp_dir.h"

namespace korvante::host {
namespace {

using testing::read_file;
using korvante::testing::TempDir;

int run(std::vector<std::string> args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    return korvante_command(views);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(HeadlessRun, MissingStartModuleShowsTheMessageAndWaits) {
    TempDir app, out;
    const int status = run({"--headless", "--screen", (out / "s.txt").string(), "--attrs",
                            (out / "a.txt").string(), "--html", (out / "s.html").string(),
                            "--screen-at-wait", (out / "waits").string(), app.path().string()});
    EXPECT_EQ(status, 3) << "the program waited for a key the script did not have";

    const auto screen = lines_of(read_file(out / "s.txt"));
    const auto attrs = lines_of(read_file(out / "a.txt"));
    ASSERT_EQ(screen.size(), 25u);
    ASSERT_EQ(attrs.size(), 25u);
    const std::string message = "KORVANTE system not found. Check current device or PATH command.";
    EXPECT_EQ(screen[23].substr(0, 10 + message.size()), std::string(10, ' ') + message);
    std::string reverse;
    for (std::size_t i = 0; i < message.size(); ++i) reverse += "70";
    EXPECT_EQ(attrs[23].substr(20, reverse.size()), reverse);
    // The title sits in a bright span.
    for (int row = 2; row <= 15; ++row)
        EXPECT_NE(attrs[row].find("0F"), std::string::npos) << "row " << row;
    EXPECT_NE(read_file(out / "s.html").find("</html>"), std::string::npos);
    EXPECT_EQ(read_file(WaitRecorder::file_name(out / "waits", 1)), read_file(out / "s.txt"));
    EXPECT_FALSE(std::filesystem::exists(app / "PRN.TXT"));
}

TEST(HeadlessRun, AKeyEndsTheRunWithABlankScreen) {
    TempDir app, out;
    EXPECT_EQ(run({"--headless", "--keys", "x", "--screen", (out / "s.txt").string(),
                   app.path().string()}),
              0);
    std::string blank;
    for (int row = 0; row < 25; ++row) blank += std::string(80, ' ') + "\n";
    EXPECT_EQ(read_file(out / "s.txt"), blank);
}

TEST(HeadlessRun, UsageErrorsAndUnwritableOutputsEndWithStatusTwo) {
    TempDir app;
    EXPECT_EQ(run({"--headless", "--keys", "{Nope}", app.path().string()}), 2);
    for (const char* printer : {"--printer", "--printer-pdf"})
        EXPECT_EQ(run({"--headless", printer, (app / "no/such/p.out").string(), app.path().string()}),
                  2)
            << printer;
    EXPECT_EQ(run({"--headless", "--keys", "x", "--screen", (app / "no/such/s.txt").string(),
                   app.path().string()}),
              2);
}

}  // namespace
}  // namespace korvante::host
