// The error trap, the fatal report, EXIT and the break key.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "support/runtime_fixture.h"

namespace korvante::core {
namespace {

using testing::ModuleCode;
using testing::RuntimeFixture;

constexpr uint16_t kHandler = 0x3000;

class ErrorExitTest : public RuntimeFixture {
protected:
    // A handler that stores AX, BX, R0 and SP at 2000h.. and exits.
    void place_recording_handler() {
        ModuleCode h;
        h.bytes({0xA3}).word(0x2000);                         // mov [2000h], ax
        h.bytes({0x89, 0x1E}).word(0x2002);                   // mov [2002h], bx
        // AX has been stored by now, so it can be reused here to copy R0. Moving this load to the
        // front would lose the AX the handler was entered with.
        h.bytes({0xA1}).word(kernel::cell::kInitialRegisterTable);    // mov ax, [R0]
        h.bytes({0xA3}).word(0x2004);                         // mov [2004h], ax
        h.bytes({0x89, 0x26}).word(0x2006);                   // mov [2006h], sp
        h.service(0xEF).bytes({0x3A});
        memory().write_block(kernel::seg::kCode, kHandler, h.code);
    }
    // The report is 19 characters long: "ERROR", two hex digits of error code, five decimal digits
    // of report number and four hex digits of offset, with single blanks between them.
    std::string fatal_text() { return screen_row(0).substr(0, 19); }
};

TEST_F(ErrorExitTest, FatalReportLine) {
    struct Case {
        uint16_t report_number;
        const char* line;
    };
    for (const Case& c : {Case{123, "ERROR 31 00123 2F5A"}, Case{65535, "ERROR 31 65535 2F5A"},
                          Case{0, "ERROR 31 00000 2F5A"}}) {
        SCOPED_TRACE(c.line);
        ModuleCode m;
        m.bytes({0xC7, 0x06}).word(kernel::cell::kReportNumber).word(c.report_number);
        while (m.here() < 0x2F58) m.bytes({0x90});
        // The padding above ends at 2F58h. The INT instruction takes two bytes, which puts the
        // opcode byte at 2F5Ah, the offset that the report prints. B0h has no service, hence error
        // 31.
        m.service(0xB0);  // opcode byte at 2F5Ah
        EXPECT_EQ(run(m), 4);
        EXPECT_EQ(fatal_text(), c.line);
        EXPECT_EQ(screen_row(0).substr(19), std::string(61, ' '));
        EXPECT_EQ(screen_row(1), std::string(80, ' '));
        EXPECT_EQ(console.bells, 1);
        const auto cursor = rt().dos.bios().cursor();
        EXPECT_EQ(cursor.start_line, 0x06);
        EXPECT_EQ(cursor.end_line, 0x07);
        // The console is shared by the cases, so the count is reset for the next one.
        console.bells = 0;
    }
}

TEST_F(ErrorExitTest, TrapArmedWithTerminatorContinuesAfterIt) {
    ModuleCode m;
    // The terminator 3Ah means that no patch location follows. It is consumed with the operands;
    // otherwise the module would go on executing at that byte.
    m.service(0xEE).bytes({0x01}).word(kHandler).bytes({0x3A});
    m.bytes({0xC6, 0x06}).word(0x2010).bytes({0x55});  // mov byte [2010h], 55h
    m.service(0xEF).bytes({0x3A});
    EXPECT_EQ(run(m), 0);
    EXPECT_EQ(rt().data8(0x2010), 0x55);
    EXPECT_EQ(rt().trap.error_handler, kHandler);
    EXPECT_EQ(rt().trap.error_patch, 0);
}

TEST_F(ErrorExitTest, BadFirstByteGoesToTheArmedHandler) {
    place_recording_handler();
    ModuleCode m;
    m.service(0xEE).bytes({0x01}).word(kHandler).bytes({0x3A});
    const uint16_t call = m.here();
    // Gives SP a known value, so that the handler's SP can be checked exactly: 0100h less two
    // words is 00FCh.
    m.bytes({0xBC}).word(0x0100);  // mov sp, 0100h
    // The first operand byte may be 00h to clear the trap or 01h to set it; 02h is neither.
    m.service(0xEE).bytes({0x02});
    EXPECT_EQ(run(m), 0);
    EXPECT_EQ(rt().data16(0x2000), kernel::ERR_BAD_OPERAND);
    // BX holds the offset of the failing opcode byte: three bytes for the MOV before the call and
    // two for the INT instruction.
    EXPECT_EQ(rt().data16(0x2002), call + 3 + 2);
    EXPECT_EQ(rt().data16(0x2004), kernel::ERR_BAD_OPERAND);
    // The gate's two saved words stay on the stack.
    EXPECT_EQ(rt().data16(0x2006), 0x0100 - 4);
}

TEST_F(ErrorExitTest, PatchLocationReceivesTheFailingOffset) {
    place_recording_handler();
    // The patch location: a MOV AX,[imm16] whose bytes 1-2 name the word 3100h.
    const uint16_t patch = 0x3080;
    memory().write8(kernel::seg::kCode, patch, 0xA1);
    memory().write16(kernel::seg::kCode, patch + 1, 0x3100);
    ModuleCode m;
    // The separator 40h announces a patch location, whose offset follows as a word.
    m.service(0xEE).bytes({0x01}).word(kHandler).bytes({0x40}).word(patch);
    const uint16_t call = m.here();
    m.service(0xB5);
    EXPECT_EQ(run(m), 0);
    // The offset goes through one level of indirection: the word at 3081h, inside the instruction,
    // names 3100h, and the failing offset is stored there in the code segment. The instruction
    // itself is not the target.
    EXPECT_EQ(rt().code16(0x3100), call + 2);
    EXPECT_EQ(rt().data16(0x2004), kernel::ERR_BAD_OPCODE);
    EXPECT_EQ(rt().trap.error_patch, patch);
}

TEST_F(ErrorExitTest, BadSeparatorIsFatalWhateverTheTrap) {
    place_recording_handler();
    ModuleCode m;
    m.service(0xEE).bytes({0x01}).word(kHandler).bytes({0x3A});
    // 41h is neither 3Ah nor 40h. The statement fails before it changes anything, so the trap set
    // by the first call is still in place afterwards, yet the error does not go to it. The exit
    // code shows this: the recording handler would have ended the run with 0, not 4.
    m.service(0xEE).bytes({0x01}).word(kHandler).bytes({0x41});
    EXPECT_EQ(run(m), 4);
    EXPECT_EQ(fatal_text().substr(0, 8), "ERROR 44");
    EXPECT_EQ(rt().trap.error_handler, kHandler);
    EXPECT_EQ(rt().trap.error_patch, 0);
}

TEST_F(ErrorExitTest, ClearingTheTrapMakesErrorsFatal) {
    place_recording_handler();
    ModuleCode m;
    m.service(0xEE).bytes({0x01}).word(kHandler).bytes({0x3A});
    // The clearing form is the single byte 00h, with no handler and no terminator after it.
    m.service(0xEE).bytes({0x00});
    m.service(0xB0);
    EXPECT_EQ(run(m), 4);
    EXPECT_EQ(fatal_text().substr(0, 8), "ERROR 31");
}

TEST_F(ErrorExitTest, ExitClearsTheScreen) {
    const uint16_t video = 0xB800;
    // Video memory holds character and attribute pairs, so this is X and Y in attribute 4Fh. With
    // the cursor moved away from the corner as well, the checks below can tell a real clear from a
    // screen that was blank already.
    memory().write_text(video, 0, "X\x4FY\x4F");
    rt().dos.bios().set_cursor_position(0, 12, 40);
    ModuleCode m;
    m.service(0xEF).bytes({0x3A});
    EXPECT_EQ(run(m), 0);
    for (int row : {0, 12, 24}) EXPECT_EQ(screen_row(row), std::string(80, ' '));
    EXPECT_EQ(screen_attr(0, 0), 0x07);
    const auto cursor = rt().dos.bios().cursor();
    EXPECT_EQ(cursor.row, 0);
    EXPECT_EQ(cursor.column, 0);
    EXPECT_EQ(cursor.start_line, 0x06);
    EXPECT_EQ(cursor.end_line, 0x07);
}

// A break bypasses the armed trap and goes to the fatal report. The handler would have ended the
// run with 0, so exit code 4 shows that it did not run.
TEST_F(ErrorExitTest, CtrlCEndsWithBreakEvenWithATrap) {
    place_recording_handler();
    console.press(dos::kCtrlC);
    ModuleCode m;
    m.service(0xEE).bytes({0x01}).word(kHandler).bytes({0x3A});
    m.bytes({0xB4, 0x08, 0xCD, 0x21});  // DOS 08h: read a key, Ctrl-C checked
    m.service(0xEF).bytes({0x3A});
    EXPECT_EQ(run(m), 4);
    EXPECT_EQ(fatal_text().substr(0, 8), "ERROR 5F");
}

// A budget ends a module that never stops, and leaves one that does alone.
TEST_F(ErrorExitTest, ABudgetEndsARunawayModule) {
    using std::chrono::milliseconds;
    // Each kind of budget is tried on a module that loops and on one that exits, so a limit that
    // also stops well-behaved modules would be noticed.
    const struct {
        std::optional<uint64_t> instructions;
        std::optional<milliseconds> time;
        bool runaway;
        const char* message;  // nullptr: EXIT ends the run
    } cases[] = {
        {1000, std::nullopt, true, "the instruction budget of 1000 ran out"},
        {1000, std::nullopt, false, nullptr},
        {std::nullopt, milliseconds(20), true, "the time budget of 20 ms ran out"},
        {std::nullopt, milliseconds(20), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "exits");
        options.instruction_budget = c.instructions;
        options.time_budget = c.time;
        // The budgets are set in the options before this Application is built, so each case needs
        // an instance of its own.
        core::Application app(options, console);
        app.start_up();
        ModuleCode m;
        if (c.runaway) m.bytes({0xEB, 0xFE});  // jmp $
        m.service(0xEF).bytes({0x3A});
        app.machine().memory.write_block(kernel::seg::kCode, kernel::code::kModuleCodeStart,
                                         m.code);
        EXPECT_EQ(app.run_at(kernel::code::kModuleCodeStart), c.message ? kBudgetExit : 0);
        if (c.message) {
            EXPECT_EQ(app.fault_message(), c.message);
        }
        if (c.instructions) {
            // The budget is an upper bound that holds in both cases: the loop is stopped without
            // going past 1000 instructions, and the module that exits uses fewer.
            EXPECT_LE(app.machine().cpu.instructions(), *c.instructions);
        }
    }
}

}  // namespace
}  // namespace korvante::core
