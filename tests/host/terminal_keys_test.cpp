// Keys as an xterm sends them, through ncurses' decoding, into DOS keys.

#include <clocale>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/counting_terminal.h"
#include "host/terminal_console.h"

namespace korvante::host {
namespace {

using dos::Key;

// Feeds raw bytes through a pipe to a terminal whose input is the read end, and collects the DOS
// keys that the console makes of them. The write end stays with the fixture.
class TypedKeys : public ::testing::Test {
protected:
    void SetUp() override { open("xterm-256color"); }
    // May be called again within a test to change the terminal type. The ASSERT macros return from
    // this function only, so after a failure here the calling test still runs on.
    void open(const char* type) {
        // The console works on the terminal's screen, so it has to go before the terminal does.
        console_.reset();
        terminal_.reset();
        if (writer_ >= 0) ::close(writer_);
        // Without a UTF-8 character type the two bytes C3 A9 would not be read as the single
        // character é, which the console turns into 0x82.
        std::setlocale(LC_CTYPE, "C.UTF-8");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        writer_ = fds[1];
        std::string error;
        terminal_ = CountingTerminal::open(type, error, fds[0]);
        ASSERT_TRUE(terminal_) << error;
        console_ = std::make_unique<TerminalConsole>(terminal_->screen());
    }
    void TearDown() override {
        console_.reset();
        terminal_.reset();
        if (writer_ >= 0) ::close(writer_);
    }
    // The bytes wait in the pipe until the console looks for keys; a short write would make a test
    // compare the wrong keys, so it fails at once.
    void type_bytes(const std::string& bytes) {
        ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Every key the console has now, taken without waiting.
    std::vector<Key> keys() {
        // wait_key is called only after peek_key has shown a key, so this loop doesn't block and
        // ends when the input is used up.
        std::vector<Key> got;
        while (console_->peek_key())
            got.push_back(console_->wait_key());
        return got;
    }

    // Minus one means no pipe has been made yet, so the first open closes nothing.
    int writer_ = -1;
    std::unique_ptr<CountingTerminal> terminal_;
    std::unique_ptr<TerminalConsole> console_;
};

TEST_F(TypedKeys, BecomeDosKeys) {
    // A key is a character and a scan code. The character is 0 for keys that type none, such as
    // the cursor keys, and the scan code is 0 for é and £.
    struct Case {
        const char* bytes;
        std::vector<Key> keys;
    };
    // Each entry is drained before the next is typed, so a lone escape can't join the bytes of
    // another entry. The literal for Alt-1 is split in two because "\x1b1" would be read as one
    // longer hexadecimal escape.
    const Case cases[] = {
        {"aZ", {{'a', 0x1E}, {'Z', 0x2C}}},
        {"\r\t\x7F", {{0x0D, 0x1C}, {0x09, 0x0F}, {0x08, 0x0E}}},
        {"\x03\x01\x1A", {{0x03, 0x2E}, {0x01, 0x1E}, {0x1A, 0x2C}}},
        {"\xC3\xA9\xC2\xA3", {{0x82, 0}, {0x9C, 0}}},  // é £
        {"\x1bOA\x1bOB\x1bOD\x1bOC", {{0, 0x48}, {0, 0x50}, {0, 0x4B}, {0, 0x4D}}},
        {"\x1bOH\x1bOF\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
         {{0, 0x47}, {0, 0x4F}, {0, 0x49}, {0, 0x51}, {0, 0x52}, {0, 0x53}}},
        {"\x1bOP\x1b[21~\x1b[1;2P\x1b[1;5P", {{0, 0x3B}, {0, 0x44}, {0, 0x54}, {0, 0x5E}}},
        {"\x1b[Z", {{0, 0x0F}}},
        {"\x1b[1;5D\x1b[1;5C", {{0, 0x73}, {0, 0x74}}},
        {"\x1bx\x1b" "1", {{0, 0x2D}, {0, 0x78}}},  // Alt-X, Alt-1
        {"\x1b", {{0x1B, 0x01}}},
    };
    for (const Case& c : cases) {
        type_bytes(c.bytes);
        EXPECT_EQ(keys(), c.keys) << ::testing::PrintToString(std::string(c.bytes));
    }
}

// The keypad in application mode, whether the terminal's description names its keys
// (xterm: 7, 9, 5, 1, 3 and Enter) or not (tmux names none).
TEST_F(TypedKeys, KeypadKeysTypeWhatTheyShowAndTheDecimalPointIsTheKeypadByte) {
    // In the order the bytes are typed below: ten digits, then point, Enter, minus, plus, star and
    // slash. The point gives 0xCB and not '.', while keypad Enter gives the same key as the main
    // one.
    const std::vector<Key> expected = {
        {'0', 0x52}, {'1', 0x4F}, {'2', 0x50}, {'3', 0x51}, {'4', 0x4B}, {'5', 0x4C},
        {'6', 0x4D}, {'7', 0x47}, {'8', 0x48}, {'9', 0x49}, {0xCB, 0x53}, {0x0D, 0x1C},
        {'-', 0x4A}, {'+', 0x4E}, {'*', 0x37}, {'/', 0x35},
    };
    for (const char* type : {"xterm-256color", "tmux-256color", "screen"}) {
        open(type);
        // In two lots: the type-ahead holds fifteen.
        type_bytes("\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy");
        // Ten keys are taken out here and six follow; all sixteen at once would be one more than
        // the type-ahead holds.
        std::vector<Key> got = keys();
        type_bytes("\x1bOn\x1bOM\x1bOm\x1bOk\x1bOj\x1bOo");
        const std::vector<Key> more = keys();
        got.insert(got.end(), more.begin(), more.end());
        EXPECT_EQ(got, expected) << type;
        // The cursor keys of these terminals are unchanged beside them.
        type_bytes("\x1bOD\x1b[Z");
        EXPECT_EQ(keys(), (std::vector<Key>{{0, 0x4B}, {0, 0x0F}})) << type;
    }
}

TEST_F(TypedKeys, TypeAheadHoldsFifteenAndFlushDiscardsIt) {
    // Of the twenty keys the first fifteen come out and the other five are lost, since keys() goes
    // on until nothing is left.
    type_bytes(std::string(20, 'q'));
    EXPECT_EQ(keys().size(), TerminalConsole::kTypeAhead);
    type_bytes("abc");
    // The peek makes the console take in what was typed, so the flush has keys to discard. A key
    // typed afterwards must still arrive, with none of the old ones before it.
    ASSERT_TRUE(console_->peek_key());
    console_->flush_keys();
    EXPECT_EQ(console_->peek_key(), std::nullopt);
    type_bytes("z");
    EXPECT_EQ(keys(), (std::vector<Key>{{'z', 0x2C}}));
}

}  // namespace
}  // namespace korvante::host
