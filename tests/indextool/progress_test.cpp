/*
 * Checks when the progress line is drawn, what it looks like and that it is wiped, with a clock
 * the test moves by hand.
 */
#include "progress.h"

#include <sstream>

#include <gtest/gtest.h>

namespace korvante::indextool {
namespace {

TEST(Progress, DrawnOnATerminalOnlyAfterASecond) {
    struct Case {
        bool terminal;
        int elapsed_ms;
        bool drawn;
    };
    const Case cases[] = {{false, 5000, false}, {true, 900, false}, {true, 1200, true}};
    for (const Case& c : cases) {
        std::ostringstream stream;
        // The output's clock reads this variable by reference, so adding to it passes time without
        // waiting.
        SteadyClock::time_point now{};
        ProgressOutput output{&stream, c.terminal, [&] { return now; }};
        {
            // Lives in a block of its own because the line is wiped when the object goes out of
            // scope.
            Progress progress(output, "reading", 200);
            now += std::chrono::milliseconds(c.elapsed_ms);
            // 50 of 200 is 25%, which fills 7 of the bar's 30 places, 7.5 rounded down.
            progress.update(50);
            if (c.drawn) {
                EXPECT_EQ(stream.str(), "\rreading [#######                       ] 25%");
            }
        }
        if (c.drawn)
            EXPECT_EQ(stream.str().substr(stream.str().size() - 1), "\r");  // the line wiped
        else
            EXPECT_EQ(stream.str(), "");
    }
}

}  // namespace
}  // namespace korvante::indextool
