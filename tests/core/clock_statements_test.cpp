// GET_TIME, SET_TIME, WAIT_SECONDS and JUMP_ON_REGISTER, on the fixed clock so that every
// run sees the same times.

#include <gtest/gtest.h>

#include <string>

#include "core/clock_statements.h"
#include "core/jump_on_register.h"
#include "dos/bios.h"
#include "dos/clock.h"
#include "dos/dos.h"
#include "kernel/opcodes.h"
#include "support/runtime_fixture.h"
#include "values/register_table.h"

namespace korvante::core {
namespace {

using testing::ModuleCode;
using testing::RuntimeFixture;

constexpr uint16_t kOperandsAt = 0x3000;

uint32_t seconds_of(int hour, int minute, int second) {
    return uint32_t(hour * 3600 + minute * 60 + second);
}

// Runs a service on its operand bytes as the gate would enter it.
struct ServiceCall {
    kernel::ServiceResult result;
    uint16_t consumed;  // operand bytes read
};

// Enters the service directly, without INT 64h: the operand bytes are placed in the code segment,
// and the current opcode is set by hand because no gate does it. The distance the stream's cursor
// moved gives the operand length.
ServiceCall call(core::Application& app, kernel::Service service, uint8_t opcode,
                 std::initializer_list<uint8_t> operands) {
    auto& memory = app.machine().memory;
    uint16_t at = kOperandsAt;
    for (uint8_t b : operands) memory.write8(kernel::seg::kCode, at++, b);
    kernel::OperandStream stream(memory, kOperandsAt);
    app.runtime().gate.current_opcode = opcode;
    const kernel::ServiceResult result = service(stream, app.runtime());
    return {result, uint16_t(stream.cursor() - kOperandsAt)};
}

std::string time_now(core::Application& app) {
    const dos::TimeOfDay t = app.dos().time_of_day();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

class ClockStatementTest : public RuntimeFixture {
protected:
    // Must come before the Application is built, because the clock is set from the options then. A
    // test that needs several start times therefore builds an Application for each.
    void start_clock_at(uint32_t seconds) { options.dos.fixed_clock_seconds = seconds; }
    ServiceCall call(kernel::Service service, uint8_t opcode,
                     std::initializer_list<uint8_t> operands) {
        // The qualification is needed: inside the class the plain name finds this three-argument
        // member and hides the free function.
        return core::call(app(), service, opcode, operands);
    }
    uint16_t reg(uint8_t n) { return values::register_value(rt(), n); }
    void set_reg(uint8_t n, uint16_t v) { values::set_register(rt(), n, v); }
};

// The count is divided by 1092 for the minutes, and the remainder by 18 for the seconds. For
// 901,767 ticks that is 825 minutes with 867 left over, and 867 / 18 gives 48. A remainder of 1080
// or more gives 60 seconds, and the last ticks of a day reach minute 1440, so neither value stays
// within the usual clock range.
TEST_F(ClockStatementTest, GetTimeCountsMinutesOf1092Ticks) {
    start_clock_at(0);
    const struct {
        uint32_t ticks;
        uint16_t minutes, seconds;
    } cases[] = {
        {0, 0, 0},
        {901'767, 825, 48},  // 13:45:30 on the DOS clock: ahead by about 18 seconds
        {1'572'468, 1439, 60},
        {dos::Clock::kTicksPerDay - 1, 1440, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        app().bios().set_ticks(c.ticks);
        EXPECT_EQ(call(get_time, kernel::GET_TIME, {}).consumed, 0);
        EXPECT_EQ(reg(2), c.minutes);
        EXPECT_EQ(reg(1), c.seconds);
    }
}

// Whole minutes in the seconds register are carried first, then the count is (minutes modulo 3600)
// * 1092 + seconds * 18. For 825 and 90 that is 826 * 1092 + 30 * 18 = 902,532. The carried
// minutes are written back before the modulo, so 3599 and 119 leave 3600 in R2 but set only 59 *
// 18 = 1062 ticks. The carry wraps at 16 bits: 65535 and 60 become minute 0.
TEST_F(ClockStatementTest, SetTimeCarriesSecondsAndTakesMinutesModulo3600) {
    start_clock_at(0);
    const struct {
        uint16_t minutes, seconds;
        uint32_t ticks;
        uint16_t minutes_after;
    } cases[] = {
        {825, 90, 902'532, 826},
        {2000, 0, 2'184'000, 2000},  // beyond one day, kept as given
        {0, 59, 1062, 0},
        {3600, 0, 0, 3600},
        {3599, 119, 1062, 3600},
        // Beyond what the registers mean, still one defined count.
        {0, 65535, 1092 * 1092 + 15 * 18, 1092},
        {65535, 60, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes) + ":" + std::to_string(c.seconds));
        set_reg(2, c.minutes);
        set_reg(1, c.seconds);
        call(set_time, kernel::SET_TIME, {});
        EXPECT_EQ(app().bios().ticks(), c.ticks);
        EXPECT_EQ(reg(2), c.minutes_after);
        // The seconds register is not reduced: after the carry from 90 seconds it still holds 90,
        // so a second SET_TIME would carry again.
        EXPECT_EQ(reg(1), c.seconds);
    }
}

TEST_F(ClockStatementTest, WaitEndsAtTheSecondItCounts) {
    const struct {
        uint32_t start;
        uint8_t seconds;
        const char* end;
    } cases[] = {
        {seconds_of(10, 59, 58), 5, "11:00:03"},
        {seconds_of(23, 59, 58), 5, "00:00:03"},  // across midnight
        {seconds_of(12, 0, 0), 0, "12:00:00"},
        {seconds_of(12, 0, 0), 255, "12:04:15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        start_clock_at(c.start);
        core::Application clocked(options, console);  // a clock of its own for each case
        // The service is called directly and not through run(), so the run-time has to be started
        // up by hand.
        clocked.start_up();
        EXPECT_EQ(core::call(clocked, wait_seconds, kernel::WAIT_SECONDS, {c.seconds}).consumed, 1);
        EXPECT_EQ(time_now(clocked), c.end);
        // It ends at the start of that second, not some time into it.
        EXPECT_LT(clocked.dos().time_of_day().hundredths, 15);
    }
}

TEST_F(ClockStatementTest, TheClockRunsOnAcrossMidnight) {
    start_clock_at(seconds_of(23, 59, 59));
    call(get_time, kernel::GET_TIME, {});
    // One second before midnight the count is about 1,573,021. Taking off 1440 * 1092 = 1,572,480
    // leaves about 541 ticks, which is 30 seconds and not 59.
    EXPECT_EQ(reg(2), 1440);
    EXPECT_EQ(reg(1), 30);
    call(wait_seconds, kernel::WAIT_SECONDS, {2});
    call(get_time, kernel::GET_TIME, {});
    EXPECT_EQ(reg(2), 0);
    EXPECT_EQ(reg(1), 1);
    // The statements leave the BIOS's midnight to DOS, whose date turns with it.
    EXPECT_EQ(app().dos().date().day, 2);
}

TEST_F(ClockStatementTest, ABreakDuringAWaitEndsTheProgramThroughTheBreakHandler) {
    start_clock_at(seconds_of(9, 0, 0));
    // The break is queued before the run starts, so the wait ends at once: the clock still shows
    // its start time, and the module's own EXIT is not reached.
    console.press(dos::kCtrlC);
    ModuleCode m;
    m.service(kernel::WAIT_SECONDS).bytes({5});
    m.service(kernel::EXIT).bytes({0x3A});
    EXPECT_EQ(run(m), 4);
    EXPECT_EQ(screen_row(0).substr(0, 8), "ERROR 5F");
    EXPECT_EQ(time_now(app()), "09:00:00");
}

// The high half of the operand byte names the register and the low half gives the number of table
// entries. Only the register's low byte selects, counting from 1, so 0101h takes entry 1. A jump
// returns the selector less one as its status; without a jump the status is the low byte itself.
// Selectors 0 and 1 thus both give status 0, and only continue_at tells them apart.
TEST_F(ClockStatementTest, JumpOnRegisterTakesTheEntryOfTheLowByte) {
    // Operand byte 33h: register 3, three entries; then 10h with no entries.
    const struct {
        uint8_t operand;
        uint16_t r3;
        int entry;  // 0: continue after the table
        uint8_t status;
    } cases[] = {
        {0x33, 2, 2, 1},      {0x33, 1, 1, 0},       {0x33, 3, 3, 2},
        {0x33, 0, 0, 0},      {0x33, 4, 0, 4},       {0x33, 0x80, 0, 0x80},
        {0x33, 0xFF, 0, 0xFF}, {0x33, 0x0101, 1, 0},  {0x30, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.operand) + " R3=" + std::to_string(c.r3));
        set_reg(3, c.r3);
        const auto [r, consumed] = call(jump_on_register, kernel::JUMP_ON_REGISTER,
                                        {c.operand, 0x00, 0x41, 0x00, 0x42, 0x00, 0x43, 0x90});
        const uint16_t entries = c.operand & 0x0F;
        // One operand byte and two per entry are consumed whether or not a jump is taken, so that
        // execution can continue right after the table. The final 90h stays unread.
        EXPECT_EQ(consumed, 1 + 2 * entries);
        EXPECT_EQ(r.form, kernel::ReturnForm::Status);
        EXPECT_EQ(r.status, c.status);
        if (c.entry == 0) {
            EXPECT_FALSE(r.continue_at.has_value());
        } else {
            // The table words are 4100h, 4200h and 4300h, low byte first, so entry n leads to
            // 4000h + 100h * n.
            EXPECT_EQ(r.continue_at, uint16_t(0x4000 + 0x100 * c.entry));
        }
    }
}

}  // namespace
}  // namespace korvante::core
