// Keys as terminals send them, decoded into DOS keys: the decoder alone over the
// sequences of many terminals, and the console reading them from a terminal.

#include <clocale>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/counting_terminal.h"
#include "host/terminal_console.h"
#include "host/terminal_keys.h"

namespace korvante::host {
namespace {

using dos::Key;
using Event = TerminalKeys::Event;

std::u32string u32(const std::string& bytes) {
    std::u32string out;
    for (char c : bytes) out.push_back(char32_t(uint8_t(c)));
    return out;
}

// What the decoder makes of the input, all of it fed at once and then a pause.
std::vector<Event> decode(const std::u32string& input, const TerminalKeys::Capability& description = {}) {
    TerminalKeys keys(description);
    std::vector<Event> out;
    for (char32_t c : input) keys.feed(c, out);
    keys.pause(out);
    return out;
}

std::vector<Key> keys_of(const std::vector<Event>& events) {
    std::vector<Key> out;
    for (const Event& e : events) {
        EXPECT_EQ(e.kind, Event::Kind::Key) << e.what;
        out.push_back(e.key);
    }
    return out;
}

constexpr Key kHome{0, 0x47}, kEnd{0, 0x4F}, kUp{0, 0x48}, kLeft{0, 0x4B}, kDel{0, 0x53};
constexpr Key kF1{0, 0x3B}, kF4{0, 0x3E}, kF5{0, 0x3F}, kF10{0, 0x44}, kF12{0, 0x86};

// Each key by every sequence common terminals send for it, whatever their description.
TEST(KeyDecoder, KnowsEveryCommonSequenceOfEachKey) {
    struct Case {
        const char* sequences;
        Key key;
    };
    const Case cases[] = {
        {"\x1b[1~ \x1b[7~ \x1b[H \x1bOH", kHome},
        {"\x1b[4~ \x1b[8~ \x1b[F \x1bOF", kEnd},
        {"\x1bOP \x1b[11~ \x1b[[A", kF1},
        {"\x1bOS \x1b[14~ \x1b[[D", kF4},
        {"\x1b[15~ \x1b[[E", kF5},
        {"\x1b[21~", kF10},
        {"\x1b[24~", kF12},
        {"\x1b[A \x1bOA \x1b[1;2A \x1b[a", kUp},  // Shift-Up is Up on a PC
        {"\x1b[D \x1bOD", kLeft},
        {"\x1b[3~ \x1b[3;2~ \x1b[3$", kDel},
        {"\x1b[5~", {0, 0x49}},
        {"\x1b[6~", {0, 0x51}},
        {"\x1b[2~", {0, 0x52}},
        {"\x1b[Z", {0, 0x0F}},
        // Ctrl, Alt and Shift forms: xterm's, rxvt's, and ESC before a key's sequence.
        {"\x1b[1;5D \x1bOd \x1bO5D", {0, 0x73}},
        {"\x1b[1;5H \x1b[7^ \x1b[1;6H", {0, 0x77}},
        {"\x1b[4;5~ \x1b[8^ \x1b[1;5F", {0, 0x75}},
        {"\x1b[1;3A \x1b\x1b[A \x1b\x1bOA", {0, 0x98}},
        {"\x1b[1;2P \x1bO2P", {0, 0x54}},
        {"\x1b[1;5P \x1b[11^", {0, 0x5E}},
        {"\x1b[21;3~", {0, 0x71}},
        {"\x1b[24;2~", {0, 0x88}},
        // The keypad in application mode; its 5 without NumLock.
        {"\x1bOw", {'7', 0x47}},
        {"\x1bOn", {0xCB, 0x53}},
        {"\x1bOM", {0x0D, 0x1C}},
        {"\x1b[E \x1bOE \x1b[G", {0, 0x4C}},
        // Alt with a letter or digit.
        {"\x1bx \x1bX", {0, 0x2D}},
    };
    for (const Case& c : cases) {
        std::string all = c.sequences;
        std::size_t start = 0;
        while (start <= all.size()) {
            const std::size_t end = std::min(all.find(' ', start), all.size());
            const std::string one = all.substr(start, end - start);
            EXPECT_EQ(keys_of(decode(u32(one))), std::vector<Key>{c.key})
                << ::testing::PrintToString(one);
            start = end + 1;
        }
    }
}

// A sequence that is no key is dropped, with what it was for the bell log, and what
// follows it is typed as usual; so is a character code page 437 lacks.
TEST(KeyDecoder, DropsWhatIsNoKey) {
    const std::vector<Event> got = decode(u32("\x1b[99~a\x1b[1;5K\x1b[?1;2cb") + U"\u20ACc");
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].kind, Event::Kind::Dropped);
    EXPECT_EQ(got[0].what, "an unknown key sequence ESC [99~");
    EXPECT_EQ(got[1].key, (Key{'a', 0x1E}));
    EXPECT_EQ(got[2].kind, Event::Kind::Dropped);
    EXPECT_EQ(got[3].kind, Event::Kind::Dropped);
    EXPECT_EQ(got[4].key, (Key{'b', 0x30}));
    EXPECT_EQ(got[5].kind, Event::Kind::Dropped);
    EXPECT_EQ(got[5].what, "a character without a code page 437 form U+20AC");
    EXPECT_EQ(got[6].key, (Key{'c', 0x2E}));
    // Input that runs on without an end is dropped once it is longer than any key's.
    const std::vector<Event> endless = decode(u32("\x1b[" + std::string(40, '1') + "~z"));
    ASSERT_FALSE(endless.empty());
    EXPECT_EQ(endless.front().kind, Event::Kind::Dropped);
    EXPECT_EQ(endless.back().key, (Key{'z', 0x2C}));
}

// Esc alone is a key once the terminal pauses; ESC and a character without an Alt form
// is Esc and that character.
TEST(KeyDecoder, EscAloneWaitsForThePause) {
    TerminalKeys keys;
    std::vector<Event> out;
    keys.feed(0x1B, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(keys.pending());
    keys.pause(out);
    EXPECT_EQ(keys_of(out), (std::vector<Key>{{0x1B, 0x01}}));
    EXPECT_EQ(keys_of(decode(u32("\x1b."))), (std::vector<Key>{{0x1B, 0x01}, {'.', 0x34}}));
    EXPECT_EQ(keys_of(decode(u32("\x1b\x1b"))), (std::vector<Key>{{0x1B, 0x01}, {0x1B, 0x01}}));
}

// The description adds the sequences it has for a key, but never takes a common one
// from another key: vt100's says its keypad's 8 is F10.
TEST(KeyDecoder, TheTerminalDescriptionAddsButNeverOverrides) {
    const TerminalKeys::Capability vt100_like = [](const char* name) -> const char* {
        const std::string n = name;
        if (n == "kf10") return "\033Ox";
        if (n == "kf9") return "\033[98~";  // a made-up terminal's own
        return nullptr;
    };
    EXPECT_EQ(keys_of(decode(u32("\x1bOx\x1b[21~\x1b[98~"), vt100_like)),
              (std::vector<Key>{{'8', 0x48}, kF10, {0, 0x43}}));
}

// A bracketed paste is text: its letters arrive in the other case (entry fields turn them
// back), its line ends as Enter and TABs as Tab; what looks like a key inside it is not
// one.
TEST(KeyDecoder, APasteIsTypedAsItStands) {
    const std::vector<Event> got =
        decode(u32("\x1b[200~Ab\t1\r\nc\n\x1b[A") + U"\u00E9" + u32("\x1b[201~d"));
    std::vector<Key> keys;
    std::vector<bool> pasted;
    int dropped = 0;
    for (const Event& e : got) {
        if (e.kind == Event::Kind::Dropped) {
            ++dropped;
            continue;
        }
        keys.push_back(e.key);
        pasted.push_back(e.pasted);
    }
    EXPECT_EQ(keys, (std::vector<Key>{{'a', 0x1E}, {'B', 0x30}, {0x09, 0x0F}, {'1', 0x02},
                                      {0x0D, 0x1C}, {'C', 0x2E}, {0x0D, 0x1C}, {0x82, 0},
                                      {'d', 0x20}}));
    EXPECT_EQ(pasted, (std::vector<bool>{true, true, true, true, true, true, true, true, false}));
    EXPECT_EQ(dropped, 1);  // the ESC [A
}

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

// A paste longer than the type-ahead is kept whole and comes as the program takes keys;
// a flush of the type-ahead does not throw the rest of it away.
TEST_F(TypedKeys, APasteLongerThanTheTypeAheadArrivesWhole) {
    type_bytes("\x1b[200~" + std::string(40, 'q') + "\x1b[201~z");
    ASSERT_TRUE(console_->peek_key());
    console_->flush_keys();
    const std::vector<Key> got = keys();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (Key{'z', 0x2C}));
    EXPECT_EQ(got.size(), 40 - TerminalConsole::kTypeAhead + 1);
    EXPECT_EQ(console_->bells().count(), 0u);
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
