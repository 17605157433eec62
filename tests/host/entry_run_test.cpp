// Whole headless runs of modules that read the keyboard: an entry form driven by a key
// script, and a program that polls for a key that never comes.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/entry_form.h"
#include "host/korvante_command.h"
#include "host/wait_recorder.h"
#include "support/module_file.h"
#include "support/temp_dir.h"

namespace korvante::host {
namespace {

using korvante::testing::read_file;
using korvante::testing::read_lines;
using korvante::testing::TempDir;

int run(std::vector<std::string> args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    return korvante_command(views);
}

TEST(HeadlessEntry, AKeyScriptFillsTheFormAndTheNumbersAreReformatted) {
    TempDir app, out;
    korvante::testing::write_entry_form(app.path());
    const std::string keys =
        "smith{Tab}12{Left}{Left}1.5{Enter}ab{F1}cd{Tab}{xC1}{xCB}{xC5}{End}x";
    ASSERT_EQ(run({"--headless", "--keys", keys, "--screen-at-wait", (out / "waits").string(),
                   "--printer", (out / "printed.txt").string(), "--bells",
                   (out / "bells.txt").string(), app.path().string()}),
              0);

    // The last wait is the key after the form: the numbers are in their layout by then.
    std::size_t last = 1;
    while (std::filesystem::exists(WaitRecorder::file_name(out / "waits", last + 1))) ++last;
    const auto screen = read_lines(WaitRecorder::file_name(out / "waits", last));
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[3].substr(0, 21), "  Name   [SMITH     ]");
    EXPECT_EQ(screen[4].substr(0, 19), "  Amount [    1.50]");
    EXPECT_EQ(screen[5].substr(0, 15), "  Code   [ABCD]");
    EXPECT_EQ(screen[6].substr(0, 17), "  Pad    [  1.50]");
    EXPECT_EQ(screen[9].substr(0, 9), "  END KEY");

    // Only F1 was refused, as the seventeenth key.
    EXPECT_EQ(read_file(out / "bells.txt"), "bell after 17 keys\n");
    EXPECT_EQ(read_file(out / "printed.txt"), "SMITH       " "    1.50    " "ABCD        "
                                              "  1.50      " "\r\n");
}

// POLL_KEY again and again; a key ends the loop and the program.
void write_polling_module(const std::filesystem::path& app) {
    korvante::testing::write_module(app / "ADSTART.OLY", {},
                                    {0xCD, 0x64, 0xC3, 0x3A, 0x74, 0xFA, 0xCD, 0x64, 0xEF, 0x3A});
}

TEST(HeadlessEntry, AProgramThatPollsForEverEndsTheRunOnceTheScriptIsUsedUp) {
    TempDir app;
    write_polling_module(app.path());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--headless", app.path().string()}), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "korvante: the key script is used up after 0 keys and the program keeps polling "
              "for a key; the run ends with status 3\n");
    EXPECT_EQ(run({"--headless", "--keys", "q", app.path().string()}), 0);
}

}  // namespace
}  // namespace korvante::host
