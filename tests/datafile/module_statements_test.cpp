// CHAIN_MODULE and LOAD_MODULE in the frame, with a loader standing in for the module
// files: the name they hand over, and how each ends.

#include <gtest/gtest.h>

#include <string>

#include "datafile/module_statements.h"
#include "frame_fixture.h"
#include "kernel/memory_image.h"
#include "kernel/opcodes.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;
using kernel::ServiceResult;

// Knows one module, GOOD, whose code starts at 5000h.
std::string g_asked;
// Records the name before judging it, so a test can see what was asked for even when the load is
// refused. On refusal `entry` is left as it was.
bool fake_loader(kernel::Runtime&, const ModuleName& name, uint16_t& entry) {
    g_asked.assign(name.begin(), name.end());
    // Only the first eight characters, the blank-padded name, decide; the extension in the eight
    // after them is recorded but not checked.
    if (g_asked.substr(0, 8) != "GOOD    ") return false;
    entry = 0x5000;
    return true;
}

// The low four bits of the opcode pick the row, so the index stays within 0 to 15.
const FileStatementRow& row_of(uint8_t opcode) { return kFileStatementTable[opcode & 0x0F]; }

class ModuleStatementTest : public FrameTest {
protected:
    // g_asked is global and outlives each fixture, so it is emptied here along with setting up the
    // loader and the default extension.
    ModuleStatementTest() {
        install_module_loader(rt(), fake_loader);
        put_text(kernel::cell::kModuleExtension, "OLY     ");
        g_asked.clear();
    }
    // The name goes between the quote bytes unpadded and unescaped: GOOD becomes six bytes.
    std::vector<uint8_t> quoted(const std::string& name) {
        std::vector<uint8_t> bytes = {operand::kQuote};
        for (const char c : name) bytes.push_back(uint8_t(c));
        bytes.push_back(operand::kQuote);
        return bytes;
    }
};

TEST_F(ModuleStatementTest, EndingsOfBothStatements) {
    const struct {
        uint8_t opcode;
        std::string name;
        uint8_t status;
        std::optional<uint16_t> continue_at;
        uint8_t share_mode_after;
    } cases[] = {
        {kernel::LOAD_MODULE, "GOOD", kStatusDone, std::nullopt, 0x00},
        {kernel::LOAD_MODULE, "BAD", kStatusNothing, std::nullopt, 0x00},
        {kernel::CHAIN_MODULE, "GOOD", kStatusDone, 0x5000, kShareOff},
        {kernel::CHAIN_MODULE, "BAD", kStatusNothing, std::nullopt, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kernel::opcode_name(c.opcode)) + " " + c.name);
        // Reset for each case, because a successful CHAIN_MODULE leaves kShareOff behind.
        frame().share_mode = 0x00;
        // Nonzero values, so that the zeros expected after the run must come from the statement.
        req().set_open_mode(2);
        req().set_block(7);
        // Noted before the run, so that the same buffer is checked afterwards whichever one is
        // current by then.
        const uint16_t current = frame().current_shared_buffer;
        fs::BlockBuffer(rt(), current).set_tag(0x03);
        const std::vector<uint8_t> operands = quoted(c.name);
        const ServiceResult r = run(c.opcode, row_of(c.opcode), operands);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.continue_at, c.continue_at);
        EXPECT_EQ(consumed(), operands.size());
        EXPECT_EQ(frame().share_mode, c.share_mode_after);
        // BAD, for example, is padded to eight characters and followed by the extension, 16
        // characters in all.
        std::string field = c.name;
        field.resize(8, ' ');
        EXPECT_EQ(g_asked, field + "OLY     ");
        EXPECT_EQ(text_at(fs::area::kFileRequest, 16), g_asked);
        EXPECT_EQ(fs::BlockBuffer(rt(), current).tag(), fs::kEmptyTag);
        EXPECT_EQ(req().open_mode(), 0);
        EXPECT_EQ(req().block(), 0);
    }
}

TEST_F(ModuleStatementTest, NamesFromVariablesAndMalformedNames) {
    constexpr uint16_t kVar = 0x2800, kText = 0x2810;
    // Nine characters, of which the descriptor's length decides how many count: 8 gives GOODNAME,
    // 9 takes in the "!" and is refused.
    put_text(kText, "GOODNAME!");
    const struct {
        const char* what;
        std::vector<uint8_t> operands;
        uint8_t length;  // of the variable
        std::optional<uint8_t> error;
        std::string asked;
    } cases[] = {
        {"eight characters", quoted("EIGHTCHR"), 0, std::nullopt, "EIGHTCHROLY     "},
        {"nine characters", quoted("NINECHARS"), 0, kernel::ERR_BAD_MODULE_NAME, ""},
        {"empty quotes", quoted(""), 0, std::nullopt, "        OLY     "},
        {"a variable of 8", {0x40, lo(kVar), hi(kVar)}, 8, std::nullopt, "GOODNAMEOLY     "},
        {"a variable of 9", {0x40, lo(kVar), hi(kVar)}, 9, kernel::ERR_BAD_MODULE_NAME, ""},
        {"a variable of 0", {0x40, lo(kVar), hi(kVar)}, 0, std::nullopt, "        OLY     "},
        {"no name", {0x3A}, 0, kernel::ERR_BAD_MODULE_NAME, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied so that an empty string afterwards shows the loader was not reached.
        g_asked.clear();
        descriptor(kVar, 0x00, kText, c.length);
        // A file error address left in the working copy is not this statement's.
        fcb(fs::area::kFcbWork).set_error_addr(0x4000);
        // The loader knows none of these names, yet a well-formed one raises no error: a failed
        // load shows only in the status.
        EXPECT_EQ(error_of(kernel::LOAD_MODULE, row_of(kernel::LOAD_MODULE), c.operands), c.error);
        EXPECT_EQ(g_asked, c.asked);
    }
}

TEST_F(ModuleStatementTest, WithoutALoaderNothingLoads) {
    // Replaces the loader set by the constructor, under which this same statement would succeed.
    install_module_loader(rt(), nullptr);
    EXPECT_EQ(run(kernel::CHAIN_MODULE, row_of(kernel::CHAIN_MODULE), quoted("GOOD")).status,
              kStatusNothing);
}

}  // namespace
}  // namespace korvante::datafile::testing
