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
    return korvante_command(views, ProcessWalls::None);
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

// The text of the form's Name field on the last screen of a run of these keys, and the
// bells it rang.
struct NameField {
    std::string text;
    std::size_t bells;
};

NameField type_a_name(const std::string& keys, bool editing_keys) {
    TempDir app, out;
    korvante::testing::write_entry_form(app.path());
    std::vector<std::string> args = {"--headless", "--keys", keys + "{End}x", "--screen-at-wait",
                                     (out / "waits").string(), "--bells",
                                     (out / "bells.txt").string(), "--no-printer"};
    if (editing_keys) args.push_back("--editing-keys");
    args.push_back(app.path().string());
    EXPECT_EQ(run(args), 0) << keys;
    // The last wait is the key after the form.
    std::size_t last = 1;
    while (std::filesystem::exists(WaitRecorder::file_name(out / "waits", last + 1))) ++last;
    const std::string line = read_lines(WaitRecorder::file_name(out / "waits", last)).at(3);
    const std::size_t open = line.find('[') + 1;
    return {line.substr(open, line.find(']', open) - open), read_lines(out / "bells.txt").size()};
}

// Without --editing-keys Backspace and Esc are typed as characters (shown as their code
// page 437 glyphs) and Del and Ctrl-End are refused; with it they edit the field.
TEST(HeadlessEntry, TheEditingKeysDeleteOnlyWhenAskedFor) {
    const struct {
        const char* keys;
        const char* without;
        std::size_t without_bells;
        const char* with;
        std::size_t with_bells;
    } cases[] = {
        {"abc{Backspace}d", "ABC\u25D8D     ", 0, "ABD       ", 0},
        {"{Backspace}a", "\u25D8A        ", 0, "A         ", 1},
        {"abcdef{Home}{Right}{Del}{Del}", "ABCDEF    ", 2, "ADEF      ", 0},
        {"abcde{Left}{Left}{Left}{Ctrl-End}", "ABCDE     ", 1, "AB        ", 0},
        {"ab{Esc}c", "AB\u2190C      ", 0, "ABC       ", 1},
        // A full field: Backspace takes its last character.
        {"abcdefghij{Backspace}k", "ABCDEFGHIJ", 2, "ABCDEFGHIK", 0},
        {"abcdefghij{Del}{Ctrl-End}", "ABCDEFGHIJ", 2, "ABCDEFGHIJ", 2},
    };
    for (const auto& c : cases) {
        const NameField without = type_a_name(c.keys, false);
        EXPECT_EQ(without.text, c.without) << c.keys;
        EXPECT_EQ(without.bells, c.without_bells) << c.keys;
        const NameField with = type_a_name(c.keys, true);
        EXPECT_EQ(with.text, c.with) << c.keys << " --editing-keys";
        EXPECT_EQ(with.bells, c.with_bells) << c.keys << " --editing-keys";
    }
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
