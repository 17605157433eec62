#include "screen/screen_test_fixture.h"

#include "values/operand_resolver.h"

namespace korvante::screen {
namespace {

TEST_F(ScreenTest, DefineDeclaresTheImageAndResetsTheRenderState) {
    rt().set_data8(kernel::cell::kScreenDefineSource, 0x5A);
    rt().set_data8(kernel::cell::kNormalAttr, 0x1E);
    rt().set_data8(kernel::cell::kAltAttr, 0x4F);
    state().span_alt = state().span_blink = state().span_bright = true;
    state().current_attr = 0x55;

    kernel::ServiceResult r = screen(0xC0, {0x40, 0x21, 12, 0xEE});
    EXPECT_EQ(r.form, kernel::ReturnForm::Status);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(operands_consumed(), 3);

    const ScreenState& s = state();
    EXPECT_EQ(rt().data8(kernel::cell::kScreenDefineTarget), 0x5A);
    EXPECT_EQ(rt().shared.screen_base, 0x2140);
    EXPECT_EQ(s.screen_pos, 0x2140);
    EXPECT_EQ(s.view_top, 0x2140);
    EXPECT_EQ(s.screen_rows, 12);
    EXPECT_FALSE(s.span_alt || s.span_blink || s.span_bright);
    EXPECT_EQ(s.current_attr, 0x1E);
    EXPECT_EQ(s.reverse_attr, 0xE1);
    EXPECT_EQ(s.span_attr_table[1], 0x4F);
    EXPECT_EQ(s.span_attr_table[2], 0x4F);
    EXPECT_EQ(s.alt_reverse_attr, 0xF4);
}

TEST_F(ScreenTest, ScrollTakesItsRowLiterallyOrFromARegister) {
    // Row n is filled with the letter 'A' + n, so one character tells which row reached the
    // display.
    for (uint16_t row = 0; row < 30; ++row)
        mem().fill(kernel::seg::kData, uint16_t(kBase + 80 * row), 80, uint8_t('A' + row));
    define(30);
    EXPECT_EQ(screen(0xCF, {5}).status, 0);
    // Row 5 starts at 5 * 80 = 400; the 25 rows shown from there end with row 29, the last one
    // declared.
    EXPECT_EQ(state().view_top, kBase + 400);
    EXPECT_EQ(video(0).character, 'F');
    EXPECT_EQ(video(1999).character, 'A' + 29);

    // F3h names register 3, and only its low byte counts: 07h gives 7 * 80 = 560, row 'H'.
    set_register(3, 0x0207);
    screen(0xCF, {0xF3});
    EXPECT_EQ(operands_consumed(), 1);
    EXPECT_EQ(state().view_top, kBase + 560);
    EXPECT_EQ(video(0).character, 'H');
    EXPECT_EQ(state().screen_pos, kBase);  // scrolling does not move the position
}

// A statement writes a screen variable, which marks the screen changed; the gate's refresh
// on the way back shows it, unless updates are off: then it waits for the next full refresh.
TEST_F(ScreenTest, WritesDuringUpdateOffWaitForTheNextFullRefresh) {
    kernel::ServiceMap services{};
    services[0x60] = [](kernel::OperandStream& operands, kernel::Runtime& rt) {
        const uint16_t at = values::resolve_write_target(rt, operands.word(), 0).address;
        rt.memory.write_text(kernel::seg::kData, at, "OK");
        return kernel::ServiceResult::with_status(0);
    };
    descriptor(0x1A00, 0x80, 0x0203, 2);  // screen variable, column 3 row 2
    for (bool updates_off : {false, true}) {
        SCOPED_TRACE(updates_off);
        // The first pass leaves "OK" here, so the blanks must return before the second. Cell 163
        // is 2 * 80 + 3.
        put_text(kBase + 163, "  ");
        define(25);
        if (updates_off) screen(0xCD, {});

        call_through_gate(services, 0x60, {0x00, 0x1A});
        // The mark is cleared even with updates off, so it cannot be what brings the text out
        // later.
        EXPECT_EQ(rt().data8(kernel::cell::kScreenDirty), 0);
        EXPECT_EQ(video_text(163, 2), updates_off ? "  " : "OK");

        screen(0xCC, {});
        EXPECT_EQ(video_text(163, 2), updates_off ? "  " : "OK");
        screen(0xCE, {});
        EXPECT_EQ(video_text(163, 2), "OK");
    }
}

TEST_F(ScreenTest, UndefinedScreenCodesReadNoOperand) {
    define(1);
    for (uint8_t opcode = 0xC4; opcode <= 0xCB; ++opcode) {
        // Set again for each opcode, or the 07h left by the previous one would satisfy the check
        // below.
        state().current_attr = 0x55;
        try {
            screen(opcode, {0x22, 'x', 0x22, 0x3A});
            ADD_FAILURE() << int(opcode) << " returned";
        } catch (const kernel::RuntimeError& e) {
            EXPECT_EQ(e.code, kernel::ERR_BAD_OPCODE) << int(opcode);
        }
        EXPECT_EQ(operands_consumed(), 0);
        EXPECT_EQ(state().current_attr, 0x07);  // set before the opcode is examined
    }
}

}  // namespace
}  // namespace korvante::screen
