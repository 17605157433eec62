// The frames and screen messages between korvante and a remote front end.

#include "host/remote_protocol.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvante::host::remote {
namespace {

ScreenSnapshot blank() { return ScreenSnapshot{}; }

// A screen message brings the front end's picture to the run-time's one, from nothing or
// from the last one sent, and sends only the runs that changed.
TEST(RemoteProtocol, ScreenUpdatesCarryWhatChanged) {
    ScreenSnapshot lit = blank();
    lit.at(0, 0) = {'A', 0x1F};
    lit.at(0, 3) = {'B', 0x1F};      // two unchanged cells between: one run
    lit.at(10, 40) = {0xC4, 0x4E};   // far away: a run of its own
    lit.at(24, 79) = {0xDB, 0x8F};   // the last cell, blinking
    ScreenSnapshot moved = lit;
    moved.cursor.row = 5;
    moved.cursor.column = 7;
    moved.cursor.start_line = 0x20;  // hidden

    const ScreenSnapshot start = blank();
    const struct {
        const char* what;
        const ScreenSnapshot* before;
        const ScreenSnapshot& now;
        std::size_t runs;  // SIZE_MAX: nothing is sent
        std::size_t cells;
    } cases[] = {
        {"whole screen from nothing", nullptr, lit, 1, 2000},
        {"the same screen again", &lit, lit, SIZE_MAX, 0},
        {"a few cells", &start, lit, 3, 4 + 1 + 1},
        {"the cursor only", &lit, moved, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenSnapshot* before = c.before;
        const auto update = screen_update(before, c.now);
        if (c.runs == SIZE_MAX) {
            EXPECT_FALSE(update);
            continue;
        }
        ASSERT_TRUE(update);
        // Count the runs and cells carried.
        std::size_t runs = 0, cells = 0;
        for (std::size_t at = 6; at < update->size(); ++runs) {
            const auto low = uint8_t((*update)[at + 2]), high = uint8_t((*update)[at + 3]);
            const std::size_t count = low | std::size_t{high} << 8;
            cells += count;
            at += 4 + 2 * count;
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(cells, c.cells);
        ScreenSnapshot shown = before ? *before : blank();
        apply_screen_update(shown, *update);
        EXPECT_EQ(shown.cells, c.now.cells);
        EXPECT_EQ(shown.cursor.row, c.now.cursor.row);
        EXPECT_EQ(shown.cursor.column, c.now.cursor.column);
        EXPECT_EQ(shown.cursor.start_line, c.now.cursor.start_line);
        EXPECT_EQ(uint8_t((*update)[5]), uint8_t(cursor_shape(c.now)));
    }
}

TEST(RemoteProtocol, MalformedScreenMessagesAreRefused) {
    const std::string header(6, '\0');
    const struct {
        const char* what;
        std::string payload;
    } cases[] = {
        {"short header", std::string(5, '\0')},
        {"cut-off run header", header + std::string("\0\0\1", 3)},
        {"run past the last cell", header + std::string("\xCF\x07\x02\0AxBx", 8)},
        {"run of no cells", header + std::string("\0\0\0\0", 4)},
        {"cells missing", header + std::string("\0\0\x03\0Ax", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenSnapshot shot;
        EXPECT_THROW(apply_screen_update(shot, c.payload), std::runtime_error);
    }
}

TEST(RemoteProtocol, FramesArriveWholeHoweverTheBytesAreSplit) {
    const std::string bytes = frame(Type::Key, "a\x1E") + frame(Type::Refresh, "") +
                              frame(Type::Paste, std::string(70000, 'x'));
    FrameReader reader(kLongestInputFrame);
    std::vector<std::string> got;
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        reader.feed(std::string_view(bytes).substr(at, 7));
        while (auto body = reader.next())
            got.push_back(*body);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "\x10" "a\x1E");
    EXPECT_EQ(got[1], "\x12");
    EXPECT_EQ(got[2].size(), 70001u);
}

TEST(RemoteProtocol, EmptyAndOverlongFramesAreErrors) {
    FrameReader empty(16);
    empty.feed(std::string(4, '\0'));
    EXPECT_THROW(empty.next(), std::runtime_error);
    FrameReader overlong(16);
    overlong.feed(frame(Type::Paste, std::string(16, 'x')).substr(0, 4));  // 17 announced
    EXPECT_THROW(overlong.next(), std::runtime_error);
}

}  // namespace
}  // namespace korvante::host::remote
