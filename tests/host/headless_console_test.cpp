/*
 * Drives a HeadlessConsole directly with a fixed list of keys, without running a program. Peeking
 * leaves a key in place and waiting takes it; once the list is empty, a further wait or too many
 * empty polls throws ProgramExit with code 3, and used_up_message then tells which of the two
 * happened.
 */
#include "host/headless_console.h"

#include <gtest/gtest.h>

#include "dos/program_exit.h"

namespace korvante::host {
namespace {

using dos::Key;

// A result of -1 means that the action returned normally, so a missing exit shows up as a mismatch
// with 3.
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
    // Looking at the empty script is no reason to end the run, so the message is still empty after
    // it.
    EXPECT_EQ(console.peek_key(), std::nullopt);
    EXPECT_EQ(console.used_up_message(), "");
    EXPECT_EQ(exit_code_of([&] { console.wait_key(); }), 3);
    EXPECT_EQ(console.used_up_message(),
              "the key script is used up after 2 keys and the program waits for a key; the run "
              "ends with status 3");
}

// Polls that would wait in a terminal (the program does nothing but poll) and polls
// between work each have their own limit; a poll that finds a key counts towards neither.
TEST(HeadlessConsole, EndlessEmptyPollingEndsTheRun) {
    using std::chrono::milliseconds;
    // With the limits 5 and 50 the call that reaches the limit ends the run: four idle polls pass
    // and the fifth exits, 49 busy ones pass and the fiftieth exits. The wait handed to
    // after_empty_poll selects the limit.
    const struct {
        const char* what;
        milliseconds wait;
        std::size_t polls_allowed;
    } cases[] = {
        {"idle", milliseconds(10), 4},
        {"busy", milliseconds(0), 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessConsole console({{'a', 0x1E}}, PollLimits{5, 50});
        // 200 polls are more than either limit, yet none counts because the key is still there.
        // The wait_key below takes it, so the polls after that are empty.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(console.peek_key());
        console.wait_key();
        for (std::size_t i = 0; i < c.polls_allowed; ++i) {
            ASSERT_EQ(console.peek_key(), std::nullopt);
            ASSERT_FALSE(console.after_empty_poll(c.wait));
        }
        EXPECT_EQ(exit_code_of([&] { console.after_empty_poll(c.wait); }), 3);
        EXPECT_EQ(console.used_up_message(),
                  "the key script is used up after 1 key and the program keeps polling for a "
                  "key; the run ends with status 3");
    }
}

TEST(HeadlessConsole, BellsAreLoggedWithTheKeysTakenBeforeThem) {
    HeadlessConsole console({{'a', 0x1E}, {'b', 0x30}});
    console.bell();
    console.wait_key();
    console.bell();
    console.wait_key();
    console.bell();
    EXPECT_EQ(console.bells().count(), 3u);
    EXPECT_EQ(console.bells().text(), "bell after 0 keys\nbell after 1 key\nbell after 2 keys\n");
}

TEST(HeadlessConsole, WaitHookRunsBeforeEveryWaitIncludingTheLast) {
    HeadlessConsole console({{'a', 0x1E}});
    int waits = 0;
    console.on_wait([&] { ++waits; });
    console.peek_key();
    EXPECT_EQ(waits, 0);
    console.wait_key();
    EXPECT_EQ(exit_code_of([&] { console.wait_key(); }), 3);
    // One wait returned the key and one ended the run; the hook ran for both, but not for the
    // peek.
    EXPECT_EQ(waits, 2);
}

}  // namespace
}  // namespace korvante::host
