// POLL_KEY: a waiting key to R8 (and a variable), untranslated; never a wait.

#include "screen/screen_test_fixture.h"

namespace korvante::screen {
namespace {

using dos::Key;

class PollKeyTest : public ScreenTest {
protected:
    PollKeyTest() {
        define(25);
        descriptor(0x1A00, 0x00, 0x2400, 2);
        put_text(0x2400, "xy");
        descriptor(0x1A04, 0x00, 0x2410, 0);
        set_register(8, 0x1234);
    }
    kernel::ServiceResult poll(std::initializer_list<uint8_t> operands) {
        return screen(0xC3, operands);
    }
};

TEST_F(PollKeyTest, WithoutAKeyTheOperandsArePassedOver) {
    const struct {
        std::initializer_list<uint8_t> operands;
        uint16_t length;
    } cases[] = {
        {{0x3A}, 1},
        {{0x40, 0x00, 0x1A, 0x3A}, 4},
        // Any byte takes the two after it along, even where they would be an end item.
        {{0x99, 0x3A, 0x3A, 0x3A}, 4},
    };
    for (const auto& c : cases) {
        set_register(8, 0x1234);
        const kernel::ServiceResult r = poll(c.operands);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(reg(8), 0);
        EXPECT_EQ(operands_consumed(), c.length);
    }
    EXPECT_EQ(text_at(0x2400, 2), "xy");
    EXPECT_EQ(console().waits, 0) << "never waits";
}

TEST_F(PollKeyTest, AKeyGoesToR8AndTheVariableUntranslated) {
    console().press(Key{'a', 0x1E});
    EXPECT_EQ(poll({0x3A}).status, 0x3A);
    EXPECT_EQ(reg(8), 0x61);

    console().press(Key{'b', 0x30});
    EXPECT_EQ(poll({0x40, 0x00, 0x1A, 0x3A}).status, 0x3A);
    EXPECT_EQ(reg(8), 0x62);
    EXPECT_EQ(text_at(0x2400, 2), "by");
    EXPECT_EQ(operands_consumed(), 4);

    // A variable of length 0 is taken and gets nothing.
    console().press(Key{'c', 0x2E});
    EXPECT_EQ(poll({0x40, 0x04, 0x1A, 0x3A}).status, 0x3A);
    EXPECT_EQ(reg(8), 0x63);
}

// F1: 00h now, its scan code 3Bh at the next poll, both reported as a key.
TEST_F(PollKeyTest, AnExtendedKeyTakesTwoPolls) {
    console().press(Key{0x00, 0x3B});
    EXPECT_EQ(poll({0x40, 0x00, 0x1A, 0x3A}).status, 0x3A);
    EXPECT_EQ(reg(8), 0x00);
    EXPECT_EQ(text_at(0x2400, 2), std::string("\0y", 2));
    EXPECT_EQ(poll({0x3A}).status, 0x3A);
    EXPECT_EQ(reg(8), 0x3B);
    EXPECT_EQ(poll({0x3A}).status, 0x00);
    EXPECT_EQ(reg(8), 0x00);
}

TEST_F(PollKeyTest, BadItemsWithAKey) {
    const std::initializer_list<uint8_t> bad[] = {
        {0x4F, 0x00, 0x1A, 0x3A},  // 4Fh is no variable item here
        {0x22, 0x3A},
        {0x40, 0x00, 0x1A, 0x40},  // no end item after the variable
    };
    for (const auto& operands : bad) {
        console().press(Key{'k', 0x25});
        EXPECT_EQ(error_of(screen_statement, 0xC3, operands), kernel::ERR_BAD_ITEM);
        EXPECT_EQ(reg(8), 'k');
    }
}

}  // namespace
}  // namespace korvante::screen
