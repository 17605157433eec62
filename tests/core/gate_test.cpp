// The service gate: dispatch, the three return forms, what module code gets back.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/opcode_map.h"
#include "kernel/opcodes.h"
#include "kernel/service_gate.h"
#include "screen/video_output.h"
#include "support/module_file.h"
#include "support/runtime_fixture.h"

namespace korvante::core {
namespace {

using testing::ModuleCode;
using testing::RuntimeFixture;
namespace f = machine::flags;

class GateTest : public RuntimeFixture {
protected:
    // A gate as the run-time wires it.
    kernel::ServiceGate gate() { return {rt(), opcode_map(), screen::full_refresh}; }

    // The flags a module sees after a normal return with this result.
    uint16_t flags_after(const kernel::ServiceResult& result) {
        rt().machine.cpu.state.flags = f::kFixedOn;
        gate().return_to_module(result, 0x3000);
        return rt().machine.cpu.state.flags & (f::ZF | f::SF | f::CF);
    }
};

TEST_F(GateTest, ReturnForms) {
    struct Case {
        const char* name;
        kernel::ServiceResult result;
        uint16_t flags;
    };
    const Case cases[] = {
        {"status 00h", kernel::ServiceResult::with_status(0x00), f::ZF},
        {"status 80h", kernel::ServiceResult::with_status(0x80), f::SF | f::CF},
        {"status FFh", kernel::ServiceResult::with_status(0xFF), f::SF | f::CF},
        {"status 01h", kernel::ServiceResult::with_status(0x01), 0},
        {"difference 0, any sign", kernel::ServiceResult::with_comparison(0x00, 0x01), f::ZF},
        {"sign 01h", kernel::ServiceResult::with_comparison(0x05, 0x01), f::SF | f::CF},
        {"sign 02h", kernel::ServiceResult::with_comparison(0x05, 0x02), 0},
        {"sign 00h, difference set", kernel::ServiceResult::with_comparison(0x05, 0x00), f::ZF},
        {"flags form", kernel::ServiceResult::with_flags(f::CF | f::ZF), f::CF | f::ZF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flags_after(c.result), c.flags);
    }
}

TEST_F(GateTest, StatusGoesToAlAndTheModuleContinues) {
    kernel::ServiceGate gate = this->gate();
    auto& s = rt().machine.cpu.state;
    rt().gate.saved_cx = 0x1234;
    rt().gate.saved_dx = 0x5678;
    gate.return_to_module(kernel::ServiceResult::with_status(0x80), 0x3010);
    EXPECT_EQ(s.al(), 0x80);
    EXPECT_EQ(s.cx(), 0x1234);
    EXPECT_EQ(s.dx(), 0x5678);
    EXPECT_EQ(s.ip, 0x3010);
    gate.return_to_module(kernel::ServiceResult::with_status(0).then_continue_at(0x4000), 0x3010);
    EXPECT_EQ(s.ip, 0x4000);
    EXPECT_EQ(s.cs(), kernel::seg::kCode);
}

TEST_F(GateTest, CallKeepsCxDxAndTheStack) {
    // mov cx,1111h; mov dx,2222h; mov bp,sp; SET_ERROR_TRAP 00; then store the results:
    // mov [2000h],cx; mov [2002h],dx; sub bp,sp -> [2004h]; EXIT
    ModuleCode m;
    m.bytes({0xB9}).word(0x1111).bytes({0xBA}).word(0x2222).bytes({0x89, 0xE5});
    m.service(0xEE).bytes({0x00});
    m.bytes({0x89, 0x0E}).word(0x2000).bytes({0x89, 0x16}).word(0x2002);
    m.bytes({0x29, 0xE5, 0x89, 0x2E}).word(0x2004);
    m.service(0xEF).bytes({0x3A});
    EXPECT_EQ(run(m), 0);
    EXPECT_EQ(rt().data16(0x2000), 0x1111);
    EXPECT_EQ(rt().data16(0x2002), 0x2222);
    EXPECT_EQ(rt().data16(0x2004), 0);
}

TEST_F(GateTest, OpcodesWithoutServiceRaise31WithoutReadingOperands) {
    for (uint8_t opcode : std::initializer_list<uint8_t>{0xB0, 0xBF, 0xD0, 0xDF, 0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7, 0xEA,
                           0xEB, 0xC4, 0xCB}) {
        SCOPED_TRACE(int(opcode));
        ModuleCode m;
        // Arm a trap whose handler stores AX and the failing offset, then exits.
        const uint16_t handler = 0x3000;
        m.service(0xEE).bytes({0x01}).word(handler).bytes({0x3A});
        const uint16_t call = m.here();
        m.service(opcode).bytes({0x3A, 0x3A});
        ModuleCode h;
        h.bytes({0xA3}).word(0x2000).bytes({0x89, 0x1E}).word(0x2002);
        h.service(0xEF).bytes({0x3A});
        memory().write_block(kernel::seg::kCode, handler, h.code);
        EXPECT_EQ(run(m), 0);
        EXPECT_EQ(rt().data16(0x2000), kernel::ERR_BAD_OPCODE);
        EXPECT_EQ(rt().data16(0x2002), call + 2);
        EXPECT_EQ(rt().gate.current_opcode, 0xEF);
    }
}

// A module writes into its screen image itself and marks it changed; the next service's
// return brings the display up to date, keeping the service's flags.
TEST_F(GateTest, RefreshOnReturnWhenTheScreenIsMarkedChanged) {
    constexpr uint16_t kScreen = 0x2000;
    for (bool updates_off : {false, true}) {
        SCOPED_TRACE(updates_off);
        ModuleCode m;
        m.service(0xC0).word(kScreen).bytes({25});  // SCREEN_DEFINE
        if (updates_off) m.service(0xCD);           // SCREEN_UPDATE_OFF
        m.bytes({0xC6, 0x06}).word(kScreen + 81).bytes({'Q'});          // row 1, column 1
        m.bytes({0xC6, 0x06}).word(kernel::cell::kScreenDirty).bytes({0xFF});
        m.service(0xF8).bytes({0x22}).text("NOSUCH").bytes({0x22});    // status 80h
        m.bytes({0x9C, 0x8F, 0x06}).word(0x2F00);                        // pushf; pop [2F00h]
        m.service(0xEF).bytes({0x3A});
        core::Application fresh(options, console);
        fresh.start_up();
        fresh.machine().memory.write_block(kernel::seg::kCode, kernel::code::kModuleCodeStart,
                                           m.code);
        fresh.machine().memory.fill(kernel::seg::kData, kScreen, 2000, ' ');
        ASSERT_EQ(fresh.run_at(kernel::code::kModuleCodeStart), 0);
        const uint16_t flags_seen = fresh.machine().memory.read16(kernel::seg::kData, 0x2F00);
        EXPECT_TRUE(flags_seen & f::CF);
        EXPECT_EQ(fresh.runtime().data8(kernel::cell::kScreenDirty), 0x00);
        // The screen buffer holds what the refresh rendered (EXIT clears only the display).
        const uint16_t buffer = fresh.runtime().data16(kernel::cell::kScreenBufferSegment);
        EXPECT_EQ(fresh.machine().memory.read8(buffer, 2 * 81), updates_off ? ' ' : 'Q');
    }
}

// A register statement with a literal, the computed jump and a register comparison,
// reached through INT 64h: the module sees the jump's status in AL and the comparison's
// borrow in the flags.
TEST_F(GateTest, RegisterStatementsAndTheComputedJumpThroughTheGate) {
    ModuleCode m;
    m.service(kernel::REG_MOVE).bytes({0x3F}).word(2);         // R3 := 2
    m.service(kernel::JUMP_ON_REGISTER).bytes({0x32});          // on R3, two entries
    const std::size_t table = m.code.size();
    m.word(0).word(0);
    m.bytes({0xC6, 0x06}).word(0x2000).bytes({0xEE});           // not taken: mark it
    m.service(kernel::EXIT).bytes({0x3A});
    const uint16_t first = m.here();
    m.bytes({0xC6, 0x06}).word(0x2000).bytes({0x01});
    m.service(kernel::EXIT).bytes({0x3A});
    const uint16_t second = m.here();
    m.bytes({0xA2}).word(0x2001);                               // mov [2001h], al
    m.service(kernel::REG_COMPARE).bytes({0x3F}).word(3);       // R3 - 3 borrows
    m.bytes({0x9C, 0x8F, 0x06}).word(0x2002);                   // pushf; pop [2002h]
    m.service(kernel::EXIT).bytes({0x3A});
    const auto set_entry = [&m, table](std::size_t n, uint16_t offset) {
        m.code[table + 2 * n] = uint8_t(offset);
        m.code[table + 2 * n + 1] = uint8_t(offset >> 8);
    };
    set_entry(0, first);
    set_entry(1, second);
    EXPECT_EQ(run(m), 0);
    EXPECT_EQ(rt().data8(0x2000), 0x00);
    EXPECT_EQ(rt().data8(0x2001), 0x01);
    EXPECT_EQ(rt().data16(0x2002) & (f::CF | f::SF | f::ZF), f::CF | f::SF);
}

}  // namespace
}  // namespace korvante::core

namespace korvante::core {
namespace {

class TraceTest : public testing::RuntimeFixture {};

TEST_F(TraceTest, OneLinePerServiceCall) {
    testing::TempDir out;
    options.trace_file = out.path() / "trace.txt";
    testing::ModuleCode m;
    m.service(0xEE).bytes({0x00});
    m.service(0xF8).bytes({0x22}).text("NOSUCH").bytes({0x22});
    m.service(0xB0);
    EXPECT_EQ(run(m), 4);
    std::ifstream in(*options.trace_file);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2F17 EE SET_ERROR_TRAP     00  -> flags");
    EXPECT_EQ(lines[1], "2F1B F8 LOAD_MODULE        22 4E 4F 53 55 43 48 22  -> status 80");
    EXPECT_EQ(lines[2], "2F26 B0 -                   -> error 31");
}

// The chained module's code lands where the statement was: the line still shows the
// statement's own operand bytes.
TEST_F(TraceTest, AChainShowsItsOperandsAsTheyWereBeforeTheLoad) {
    testing::TempDir out;
    options.trace_file = out.path() / "trace.txt";
    testing::write_module(dir.path() / "NEXT.OLY", {}, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
                                                       0x90, 0x90, 0xCD, 0x64, 0xB0});
    testing::ModuleCode m;
    m.service(0xF7).bytes({0x22}).text("NEXT").bytes({0x22});
    EXPECT_EQ(run(m), 4);
    std::ifstream in(*options.trace_file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "2F17 F7 CHAIN_MODULE       22 4E 45 58 54 22  -> status 00, continue at 2F15");
}

}  // namespace
}  // namespace korvante::core
