/*
 * Draws screen snapshots through the renderer on a terminal that records its output, then judges
 * the result by the number of bytes sent and the escape sequences among them. What a draw sends
 * depends on what the same renderer drew before, so the order of draws inside a test matters. Each
 * test therefore starts with a terminal and renderer of its own.
 */
#include "host/terminal_renderer.h"

#include <regex>

#include <gtest/gtest.h>

#include "host/counting_terminal.h"

namespace korvante::host {
namespace {

// The renderer works on the terminal's screen. Members are destroyed in reverse order, so
// declaring the terminal first keeps it alive until the renderer is gone.
struct Drawn {
    std::unique_ptr<CountingTerminal> terminal;
    std::unique_ptr<TerminalRenderer> renderer;

    explicit Drawn(const std::string& type) {
        std::string error;
        terminal = CountingTerminal::open(type, error);
        // A constructor can't use the ASSERT macros, as they return a value-less result; the
        // exception makes the test fail with the terminal's own message.
        if (!terminal)
            throw std::runtime_error(error);
        renderer = std::make_unique<TerminalRenderer>(terminal->screen());
    }
    // The bytes one draw sends.
    std::string draw(const ScreenSnapshot& shot) {
        // The recorded output only grows, so the length before the draw marks where the new bytes
        // begin.
        const std::size_t before = terminal->bytes_written();
        renderer->draw(shot);
        return terminal->output().substr(before);
    }
};

// Neighbouring cells differ in letter and neighbouring rows in attribute (0x10 to 0x16), so a full
// draw can't be shortened much by repeating characters or skipping blanks.
ScreenSnapshot busy_screen() {
    ScreenSnapshot shot;
    for (int row = 0; row < kScreenRows; ++row)
        for (int column = 0; column < kScreenColumns; ++column)
            shot.at(row, column) = {uint8_t('A' + (row + column) % 26), uint8_t(0x10 + row % 7)};
    return shot;
}

TEST(TerminalRenderer, SendsOnlyWhatChanged) {
    Drawn drawn("xterm-256color");
    ScreenSnapshot shot = busy_screen();
    // The screen has 80 * 25 = 2000 cells, each with a letter, so a first draw needs more bytes
    // than that.
    const std::size_t full = drawn.draw(shot).size();
    EXPECT_GT(full, 2000u);
    EXPECT_EQ(drawn.draw(shot), "") << "an unchanged screen costs nothing";

    shot.at(12, 40).character = '#';
    const std::string one = drawn.draw(shot);
    EXPECT_NE(one.find('#'), std::string::npos);
    // A move, the colours, the character and ncurses' return to normal attributes.
    EXPECT_LT(one.size(), 64u) << "one changed cell costs a few bytes";

    // The snapshot is the same as in the last draw, which would otherwise send nothing.
    drawn.renderer->invalidate();
    EXPECT_GT(drawn.draw(shot).size(), full / 2) << "after invalidate every cell is sent again";
}

TEST(TerminalRenderer, ChoosesWhatTheTerminalCanShow) {
    EXPECT_EQ(Drawn("xterm-256color").renderer->palette(), TerminalRenderer::Palette::Sixteen);
    EXPECT_EQ(Drawn("xterm").renderer->palette(), TerminalRenderer::Palette::EightBold);
    EXPECT_EQ(Drawn("vt100").renderer->palette(), TerminalRenderer::Palette::None);
}

TEST(TerminalRenderer, DrawsAttributesAndCursor) {
    Drawn drawn("xterm-256color");
    ScreenSnapshot shot;
    shot.cursor = {0, 0, 0x20, 0};  // hidden
    // This first draw gets the blank screen and the hidden cursor out of the way, so the later
    // output holds just the change under test.
    drawn.draw(shot);

    // In 0x8E the top bit is blink, the background is 0 and the foreground is 0x0E, which the
    // terminal knows as colour code 93.
    shot.at(5, 5) = {'B', 0x8E};  // blinking yellow
    const std::string blink = drawn.draw(shot);
    EXPECT_TRUE(std::regex_search(blink, std::regex("\x1b\\[(0;)?5m"))) << "blink";
    EXPECT_NE(blink.find("93"), std::string::npos) << "bright yellow foreground";

    // Snapshot rows and columns count from 0 but the terminal's from 1, so row 10, column 20
    // becomes 11;21.
    shot.cursor = {10, 20, 0, 7};  // a block at row 10, column 20
    const std::string cursor = drawn.draw(shot);
    EXPECT_NE(cursor.find("\x1b[11;21H"), std::string::npos);
    EXPECT_NE(cursor.find("25h"), std::string::npos) << "the cursor is shown again";

    ScreenSnapshot mono;
    mono.monochrome = true;
    mono.at(0, 0) = {'U', 0x01};
    mono.at(0, 1) = {'R', 0x70};
    mono.at(0, 2) = {'I', 0x00};
    const std::string drawn_mono = drawn.draw(mono);
    EXPECT_TRUE(std::regex_search(drawn_mono, std::regex("\x1b\\[(0;)?4m"))) << "underline";
    EXPECT_EQ(drawn_mono.find('I'), std::string::npos) << "invisible";
}

}  // namespace
}  // namespace korvante::host
