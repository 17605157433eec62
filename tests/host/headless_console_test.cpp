#include "host/headless_console.h"

#include <gtest/gtest.h>

#include "dos/program_exit.h"

namespace korvante::host {
namespace {

using dos::Key;

int exit_code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const dos::ProgramExit& exit) {
        return exit.code;
    }
    return -1;
}

TEST(HeadlessConsole, PollShowsTheNextKeyAndTheReadTakesIt) {
    HeadlessConsole console({{'a', 0x1E}, {0x0D, 0x1C}});
    EXPECT_EQ(console.peek_key(), (Key{'a', 0x1E}));
    EXPECT_EQ(console.peek_key(), (Key{'a', 0x1E}));
    console.flush_keys();  // script keys are typed as the program asks; a flush keeps them
    EXPECT_EQ(console.wait_key(), (Key{'a', 0x1E}));
    EXPECT_EQ(console.peek_key(), (Key{0x0D, 0x1C}));
    EXPECT_EQ(console.wait_key(), (Key{0x0D, 0x1C}));
    EXPECT_EQ(console.peek_key(), std::nullopt);
    EXPECT_EQ(console.used_up_message(), "");
    EXPECT_EQ(exit_code_of([&] { console.wait_key(); }), 3);
    EXPECT_EQ(console.used_up_message(),
              "the key script is used up after 2 keys and the program waits for a key; the run "
              "ends with status 3");
}

TEST(HeadlessConsole, EndlessEmptyPollingEndsTheRun) {
    HeadlessConsole console({{'a', 0x1E}}, 50);
    // Polls that find the key waiting do not count towards the limit.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(console.peek_key());
    console.wait_key();
    for (int i = 0; i < 49; ++i)
        ASSERT_EQ(console.peek_key(), std::nullopt);
    EXPECT_EQ(exit_code_of([&] { console.peek_key(); }), 3);
    EXPECT_EQ(console.used_up_message(),
              "the key script is used up after 1 key and the program keeps polling for a key; "
              "the run ends with status 3");
}

TEST(HeadlessConsole, WaitHookRunsBeforeEveryWaitIncludingTheLast) {
    HeadlessConsole console({{'a', 0x1E}});
    int waits = 0;
    console.on_wait([&] { ++waits; });
    console.peek_key();
    EXPECT_EQ(waits, 0);
    console.wait_key();
    EXPECT_EQ(exit_code_of([&] { console.wait_key(); }), 3);
    EXPECT_EQ(waits, 2);
}

}  // namespace
}  // namespace korvante::host
