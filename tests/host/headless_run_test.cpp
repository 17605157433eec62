// Whole headless runs of the korvante command on an application directory without modules.

#include <gtest/gtest.h>

#include <chrono>

#include "core/application.h"
#include "host/headless_console.h"
#include "host/korvante_command.h"
#include "host/wait_recorder.h"
#include "support/module_file.h"
#include "support/runtime_fixture.h"
#include "support/temp_dir.h"

namespace korvante::host {
namespace {

using testing::read_file;
using testing::read_lines;
using korvante::testing::TempDir;

int run(std::vector<std::string> args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    return korvante_command(views, ProcessWalls::None);
}

TEST(HeadlessRun, MissingStartModuleShowsTheMessageAndWaits) {
    TempDir app, out;
    const int status = run({"--headless", "--screen", (out / "s.txt").string(), "--attrs",
                            (out / "a.txt").string(), "--html", (out / "s.html").string(),
                            "--screen-at-wait", (out / "waits").string(), app.path().string()});
    EXPECT_EQ(status, 3) << "the program waited for a key the script did not have";

    const auto screen = read_lines(out / "s.txt");
    const auto attrs = read_lines(out / "a.txt");
    ASSERT_EQ(screen.size(), 25u);
    ASSERT_EQ(attrs.size(), 25u);
    const std::string message = "KORVANTE system not found. Check current device or PATH command.";
    EXPECT_EQ(screen[23].substr(0, 10 + message.size()), std::string(10, ' ') + message);
    std::string reverse;
    for (std::size_t i = 0; i < message.size(); ++i) reverse += "70";
    EXPECT_EQ(attrs[23].substr(20, reverse.size()), reverse);
    // The title sits in a bright span.
    for (std::size_t row = 2; row <= 15; ++row)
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

TEST(HeadlessRun, AStartModuleThatCannotBeLoadedIsNamedOnStandardError) {
    TempDir app;
    testing::write_file(app / "ADSTART.OLY", "");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--headless", "--keys", "x", app.path().string()}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "korvante: ADSTART.OLY was found but could not be loaded: the file is empty\n");
}

TEST(HeadlessRun, UsageErrorsAndUnwritableOutputsEndWithStatusTwo) {
    TempDir app;
    EXPECT_EQ(run({"--headless", "--keys", "{Nope}", app.path().string()}), 2);
    for (const char* printer : {"--printer", "--printer-pdf"})
        EXPECT_EQ(run({"--headless", printer, (app / "no/such/p.out").string(), app.path().string()}),
                  2)
            << printer;
}

// Every output is checked before the run: nothing is started (the printer file is not
// made) and the option at fault is named.
TEST(HeadlessRun, AnOutputThatCannotBeWrittenStopsTheRunBeforeItStarts) {
    TempDir app, out;
    std::filesystem::create_directory(out / "dir");
    for (const char* option : {"--trace", "--screen", "--attrs", "--html", "--svg", "--bells"}) {
        for (const std::string target : {"no/such/file", "dir"}) {
            const std::string path = (out / target).string();
            ::testing::internal::CaptureStderr();
            const int status = run({"--headless", "--keys", "x", "--printer",
                                    (out / "p.txt").string(), option, path, app.path().string()});
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(status, 2) << option << " " << target;
            // A directory is taken for the application directory the file was left out before.
            const std::string why = target == "dir"
                                        ? "the file after " + std::string(option) + " is missing"
                                        : std::string(option) + ": cannot write " + path;
            EXPECT_NE(said.find(why), std::string::npos) << said;
            EXPECT_FALSE(std::filesystem::exists(out / "p.txt")) << option << " " << target;
        }
    }
    // The check leaves no file behind, and one that exists as it was.
    testing::write_file(out / "old.txt", "kept");
    EXPECT_EQ(run({"--headless", "--screen", (out / "new.txt").string(), "--trace",
                   (out / "old.txt").string(), "--attrs", (out / "no/such").string(),
                   app.path().string()}),
              2);
    EXPECT_FALSE(std::filesystem::exists(out / "new.txt"));
    EXPECT_EQ(read_file(out / "old.txt"), "kept");
}

TEST(HeadlessRun, ATraceThatCannotBeOpenedIsNotDropped) {
    TempDir out;
    core::ApplicationOptions options;
    options.trace_file = out / "no/such/trace.txt";
    HeadlessConsole console({});
    EXPECT_THROW(core::Application(options, console), std::runtime_error);
}

TEST(HeadlessRun, AUsedUpScriptIsReportedWithTheKeysTyped) {
    TempDir app;
    // mov ah, 08h; int 21h; EXIT
    testing::write_module(app / "ADSTART.OLY", {}, {0xB4, 0x08, 0xCD, 0x21, 0xCD, 0x64, 0xEF, 0x3A});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--headless", app.path().string()}), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "korvante: the key script is used up after 0 keys and the program waits for a "
              "key; the run ends with status 3\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--headless", "--keys", "x", app.path().string()}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a program that ends says nothing";
}

// On the fixed clock a wait moves the clock on at once: the module sees its seconds pass,
// the run takes none of them.
TEST(HeadlessRun, AWaitOnTheFixedClockTakesNoWallTime) {
    TempDir app;
    korvante::testing::ModuleCode m;
    m.service(0xE4).bytes({2});         // WAIT_SECONDS 2
    m.bytes({0xB4, 0x2C, 0xCD, 0x21});  // DOS 2Ch: the time of day, seconds in DH
    m.bytes({0x88, 0xF0});              // mov al, dh
    m.bytes({0xB4, 0x4C, 0xCD, 0x21});  // DOS 4Ch: end with the seconds as the exit code
    korvante::testing::write_module(app / "ADSTART.OLY", {}, m.code);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"--headless", "--clock", "09:00:00", app.path().string()}), 2);
    // A wait in real time would have taken more than a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace korvante::host
