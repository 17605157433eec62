// Module files loaded from module code through the gate: the names they are looked for
// under, the directories searched, files cut short, blocks that would not fit their areas,
// and the error trap, which every load disarms.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/module_loader.h"
#include "datafile/datafile_state.h"
#include "kernel/opcodes.h"
#include "support/module_file.h"
#include "support/runtime_fixture.h"

namespace korvante::core {
namespace {

namespace fs = std::filesystem;
using testing::ModuleCode;
using testing::module_bytes;
using testing::write_bytes;

constexpr uint16_t kStatusAt = 0x2000;   // AL after the statement
constexpr uint16_t kErrorAt = 0x2002;    // AX as the trap handler got it
constexpr uint16_t kNameVar = 0x2800;    // a text variable for the name ...
constexpr uint16_t kNameText = 0x2810;   // ... and its text
constexpr uint16_t kIdAt = 0x4000;       // each test module's data block: its id word
constexpr uint16_t kLoadedCode = 0x6000; // each test module's code block
constexpr uint16_t kHandler = 0x3800;
constexpr uint8_t kNotReached = 0xEE;

std::vector<uint8_t> module_with_id(uint16_t id) {
    return module_bytes(kIdAt, {uint8_t(id), uint8_t(id >> 8)}, kLoadedCode, {0x90});
}

std::vector<uint8_t> quoted(std::string_view name) {
    std::vector<uint8_t> bytes = {kNameQuote};
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(kNameQuote);
    return bytes;
}

const std::vector<uint8_t> kByVariable = {0x40, uint8_t(kNameVar), uint8_t(kNameVar >> 8)};

struct Outcome {
    uint8_t status = kNotReached;
    uint16_t error = 0;  // what the trap handler got
    uint16_t id = 0;     // left at kIdAt by the module that was loaded
    uint16_t error_handler = 0;
    ModuleLoadRecord record;
    std::vector<std::string> notices;
};

// One application per load, in a directory of its own: `files` are written there first
// (paths relative to it), then module code arms the trap and runs one LOAD_MODULE with
// the operand bytes given.
class ModuleLoading : public ::testing::Test {
protected:
    using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

    Outcome load(const std::vector<uint8_t>& operands, const Files& files,
                 const std::function<void(kernel::Runtime&)>& before = {},
                 const std::function<void(kernel::Runtime&)>& after = {}) {
        testing::TempDir dir;
        for (const auto& [name, bytes] : files) {
            fs::create_directories((dir.path() / name).parent_path());
            write_bytes(dir.path() / name, bytes);
        }
        options.dos.drives['C'] = dir.path();
        testing::ScriptedConsole console;
        Application app(options, console);
        app.start_up();
        kernel::Runtime& rt = app.runtime();
        if (before) before(rt);

        ModuleCode handler;
        handler.bytes({0xA3}).word(kErrorAt);  // mov [kErrorAt], ax
        handler.service(kernel::EXIT).bytes({0x3A});
        app.machine().memory.write_block(kernel::seg::kCode, kHandler, handler.code);
        rt.set_data8(kStatusAt, kNotReached);

        ModuleCode m;
        m.service(kernel::SET_ERROR_TRAP).bytes({0x01}).word(kHandler).bytes({0x3A});
        m.service(kernel::LOAD_MODULE);
        m.code.insert(m.code.end(), operands.begin(), operands.end());
        m.bytes({0xA2}).word(kStatusAt);  // mov [kStatusAt], al
        m.service(kernel::EXIT).bytes({0x3A});
        app.machine().memory.write_block(kernel::seg::kCode, kernel::code::kModuleCodeStart,
                                         m.code);
        EXPECT_EQ(app.run_at(kernel::code::kModuleCodeStart), 0);
        if (after) after(rt);

        Outcome o;
        o.status = rt.data8(kStatusAt);
        o.error = rt.data16(kErrorAt);
        o.id = rt.data16(kIdAt);
        o.error_handler = rt.trap.error_handler;
        o.record = last_module_load(rt);
        o.notices = app.notices();
        return o;
    }

    // A name variable of `length` over the text given.
    static std::function<void(kernel::Runtime&)> named(std::string text, uint8_t length,
                                                       std::string extension = "OLY     ") {
        return [=](kernel::Runtime& rt) {
            rt.memory.write_text(kernel::seg::kData, kNameText, text);
            rt.set_data8(kNameVar, 0x00);
            rt.set_data16(kNameVar + 1, kNameText);
            rt.set_data8(kNameVar + 3, length);
            rt.memory.write_text(kernel::seg::kData, kernel::cell::kModuleExtension, extension);
        };
    }

    ApplicationOptions options;
};

TEST_F(ModuleLoading, NamesAndTheFilesTheyOpen) {
    const struct {
        const char* what;
        std::vector<uint8_t> operands;
        std::function<void(kernel::Runtime&)> before;
        std::optional<uint8_t> status;  // none: the name is refused with 47h
        std::string opened;             // the DOS path tried last
    } cases[] = {
        {"quoted, 8 characters", quoted("EIGHTCHR"), {}, 0x00, "EIGHTCHR.OLY"},
        {"quoted, 9 characters", quoted("NINECHARS"), {}, std::nullopt, ""},
        {"quoted, inner blank", quoted("A B"), {}, 0x00, "AB.OLY"},
        {"quoted, empty", quoted(""), {}, 0x80, ".OLY"},
        {"variable of 8", kByVariable, named("GOODNAME", 8), 0x00, "GOODNAME.OLY"},
        {"variable of 9", kByVariable, named("GOODNAMES", 9), std::nullopt, ""},
        {"variable of 0", kByVariable, named("GOODNAME", 0), 0x80, ".OLY"},
        {"variable with inner blanks", kByVariable, named(" A  B   ", 8), 0x00, "AB.OLY"},
        {"variable cut at 4", kByVariable, named("GOODNAME", 4), 0x00, "GOOD.OLY"},
        {"two-letter extension", kByVariable, named("MENU", 4, "OV      "), 0x00, "MENU.OV"},
        {"extension of eight letters", kByVariable, named("MENU", 4, "OLYMPICS"), 0x00,
         "MENU.OLY"},
        {"a 00h ends the name", kByVariable, named(std::string("AB\0CD", 5), 5), 0x00,
         "AB"},
    };
    const Files files = {
        {"EIGHTCHR.OLY", module_with_id(0x0801)}, {"AB.OLY", module_with_id(0x0AB0)},
        {"GOODNAME.OLY", module_with_id(0x0802)}, {"GOOD.OLY", module_with_id(0x0004)},
        {"MENU.OV", module_with_id(0x00F0)},      {"MENU.OLY", module_with_id(0x0F00)},
        {"AB", module_with_id(0x00AB)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = load(c.operands, files, c.before);
        if (!c.status) {
            // Refused before any search: the trap is still armed and got the error.
            EXPECT_EQ(o.error, kernel::ERR_BAD_MODULE_NAME);
            EXPECT_EQ(o.error_handler, kHandler);
            EXPECT_TRUE(o.record.tried.empty());
            continue;
        }
        EXPECT_EQ(o.status, *c.status);
        EXPECT_EQ(o.error_handler, 0);
        ASSERT_FALSE(o.record.tried.empty());
        EXPECT_EQ(o.record.tried.back(), c.opened);
        if (*c.status == 0x00) {
            auto opened = std::find_if(files.begin(), files.end(),
                                       [&](const auto& f) { return f.first == c.opened; });
            ASSERT_NE(opened, files.end());
            EXPECT_EQ(o.id, opened->second[8] | opened->second[9] << 8);
        }
    }
}

// CON would hand the keyboard to the header reads (the run would end waiting for a key).
TEST_F(ModuleLoading, ADeviceNameOpensNothing) {
    for (const char* device : {"CON", "NUL", "PRN"}) {
        SCOPED_TRACE(device);
        const Outcome o = load(quoted(device), {});
        EXPECT_EQ(o.status, 0x80);
        EXPECT_TRUE(o.record.tried.empty());
        EXPECT_EQ(o.notices, std::vector<std::string>{std::string("the module name ") + device +
                                                      ".OLY is a DOS device, not a file"});
    }
}

TEST_F(ModuleLoading, TheCurrentDirectoryThenEachPathEntryInTurn) {
    // With its backslash and M.OLY and the zero byte, 70 letters fill the 80-byte buffer.
    const std::string fitting = "C:\\" + std::string(70, 'L'), too_long = fitting + "L";
    const struct {
        const char* what;
        std::string path;
        Files files;
        uint16_t id;  // 0: not found
        std::vector<std::string> tried;
        bool notice = false;
    } cases[] = {
        {"only in the second entry", "C:\\A;C:\\B", {{"B/M.OLY", module_with_id(0xB)}}, 0xB,
         {"M.OLY", "C:\\A\\M.OLY", "C:\\B\\M.OLY"}},
        {"in both entries", "C:\\A;C:\\B",
         {{"A/M.OLY", module_with_id(0xA)}, {"B/M.OLY", module_with_id(0xB)}}, 0xA,
         {"M.OLY", "C:\\A\\M.OLY"}},
        {"here and in an entry", "C:\\A",
         {{"M.OLY", module_with_id(0xC)}, {"A/M.OLY", module_with_id(0xA)}}, 0xC, {"M.OLY"}},
        {"nowhere", "C:\\A;C:\\B", {{"A/OTHER.OLY", module_with_id(0xA)}}, 0,
         {"M.OLY", "C:\\A\\M.OLY", "C:\\B\\M.OLY"}},
        {"an entry that just fits", fitting, {}, 0, {"M.OLY", fitting + "\\M.OLY"}},
        {"an entry too long for the path buffer", too_long + ";C:\\B",
         {{"B/M.OLY", module_with_id(0xB)}}, 0xB, {"M.OLY", "C:\\B\\M.OLY"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        options.dos.path_value = c.path;
        const Outcome o = load(quoted("M"), c.files);
        EXPECT_EQ(o.status, c.id ? 0x00 : 0x80);
        if (c.id) {
            EXPECT_EQ(o.id, c.id);
        }
        EXPECT_EQ(o.record.tried, c.tried);  // one open each, none after the first success
        EXPECT_EQ(o.error_handler, 0);
        EXPECT_EQ(o.notices.size(), c.notice ? 1u : 0u);
        if (c.notice) {
            EXPECT_NE(o.notices[0].find("is too long"), std::string::npos) << o.notices[0];
        }
    }
}

TEST_F(ModuleLoading, APathCountBeyondItsEntriesEndsAtTheListsEnd) {
    options.dos.path_value = "C:\\A";
    const Outcome o = load(quoted("M"), {}, [](kernel::Runtime& rt) {
        rt.set_data16(kernel::cell::kPathCount, 0xFFFF);
    });
    EXPECT_EQ(o.status, 0x80);
    // The real entry, then the zero-length ones the rest of the area holds, and no more.
    ASSERT_GE(o.record.tried.size(), 2u);
    EXPECT_EQ(o.record.tried[1], "C:\\A\\M.OLY");
    EXPECT_LE(o.record.tried.size(), 2u + kernel::cell::kPathListSize);
}

TEST_F(ModuleLoading, FilesCutShortFailAndSayWhy) {
    const std::vector<uint8_t> whole = module_bytes(kIdAt, {0x34, 0x12}, kLoadedCode,
                                                    std::vector<uint8_t>(10, 0x90));
    const struct {
        std::size_t cut;
        const char* why;
        bool data_in_place;
    } cases[] = {
        {0, "the file is empty", false},
        {1, "the file ends inside its header (1 of 8 bytes)", false},
        {7, "the file ends inside its header (7 of 8 bytes)", false},
        {8, "the file ends inside its data block (0 of 2 bytes)", false},
        {9, "the file ends inside its data block (1 of 2 bytes)", false},
        {10, "the file ends inside its code block (0 of 10 bytes)", true},
        {19, "the file ends inside its code block (9 of 10 bytes)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        std::vector<uint8_t> file = whole;
        file.resize(c.cut);
        const Outcome o = load(quoted("CUT"), {{"CUT.OLY", file}});
        EXPECT_EQ(o.status, 0x80);
        EXPECT_EQ(o.error_handler, 0);
        EXPECT_EQ(o.notices, std::vector<std::string>{std::string("CUT.OLY was found but could "
                                                                  "not be loaded: ") + c.why});
        EXPECT_EQ(o.id == 0x1234, c.data_in_place);
    }
}

TEST_F(ModuleLoading, EachHeaderWordAndEachBlockIsOneRead) {
    const struct {
        std::vector<uint8_t> file;
        int reads;
    } cases[] = {
        {module_bytes(kIdAt, {1, 2}, kLoadedCode, {0x90}), 6},
        {module_bytes(kIdAt, {}, kLoadedCode, {0x90}), 5},
        {module_bytes(kIdAt, {}, kLoadedCode, {}), 4},
    };
    for (const auto& c : cases) {
        const Outcome o = load(quoted("M"), {{"M.OLY", c.file}});
        EXPECT_EQ(o.status, 0x00);
        EXPECT_EQ(o.record.reads, c.reads);
    }
}

// A block that would not fit its area is refused before anything is read into place.
TEST_F(ModuleLoading, BlocksOutsideTheirAreasAreRefused) {
    using kernel::seg::kCode;
    using kernel::seg::kData;
    const struct {
        const char* what;
        uint16_t data_at, data_length, code_at, code_length;
        const char* why;  // nullptr: it loads
        uint16_t watched_segment, watched_offset;  // the first byte the module would write
    } cases[] = {
        {"data over the cells", 0x0016, 8, kLoadedCode, 1,
         "its data block (0016h-001Dh) would lie over the run-time's own cells, below 194Eh",
         kData, 0x0016},
        {"data one byte low", 0x194D, 2, kLoadedCode, 1,
         "its data block (194Dh-194Eh) would lie over the run-time's own cells", kData, 0x194D},
        {"data at the start of its area", 0x194E, 2, kLoadedCode, 1, nullptr, kData, 0x194E},
        {"data over the end marker", 0xFDE0, 0x10, kLoadedCode, 1, nullptr, kData, 0xFDE0},
        {"data over the code segment", 0xFDE0, 0x11, kLoadedCode, 1,
         "its data block (FDE0h-FDF0h) would run past FDEFh, over the run-time's code", kCode, 0},
        {"data round the segment", 0xFFF0, 0x20, kLoadedCode, 1,
         "its data block (FFF0h-1000Fh) would run past the end of its 64 KB segment", kData, 0},
        {"code over the run-time", kIdAt, 2, 0x2F14, 2,
         "its code block (2F14h-2F15h) would lie over the run-time's own code, below 2F15h", kData,
         kIdAt},
        {"code to the end of the segment", kIdAt, 2, 0xFFF0, 0x10, nullptr, kCode, 0xFFF0},
        {"code round the segment", kIdAt, 2, 0xFFF0, 0x11,
         "its code block (FFF0h-10000h) would run past the end of its 64 KB segment", kCode, 0},
        {"empty blocks anywhere", 0x0000, 0, 0x0000, 0, nullptr, kCode, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file =
            module_bytes(c.data_at, std::vector<uint8_t>(c.data_length, 0xA5), c.code_at,
                         std::vector<uint8_t>(c.code_length, 0xA5));
        uint8_t before = 0, after = 0;
        auto watched = [&](uint8_t& into) {
            return [&](kernel::Runtime& rt) {
                into = rt.memory.read8(c.watched_segment, c.watched_offset);
            };
        };
        const Outcome o = load(quoted("M"), {{"M.OLY", file}}, watched(before), watched(after));
        EXPECT_EQ(o.error_handler, 0);
        if (!c.why) {
            EXPECT_EQ(o.status, 0x00);
            EXPECT_TRUE(o.notices.empty());
            if (c.data_length || c.code_length) {
                EXPECT_EQ(after, 0xA5);
            }
            continue;
        }
        EXPECT_EQ(o.status, 0x80);
        EXPECT_EQ(o.record.reads, 4);  // the header only
        EXPECT_EQ(after, before);
        ASSERT_EQ(o.notices.size(), 1u);
        const std::string expected =
            std::string("M.OLY was found but could not be loaded: ") + c.why;
        EXPECT_NE(o.notices[0].find(expected), std::string::npos) << o.notices[0];
    }
}

// A chained module starts at its entry with the caller's CX and DX, the stack as before the
// INT 64h, the trap disarmed and the shared-file translation off; a chain that finds
// nothing goes on after its operands, also disarmed.
class ChainTest : public testing::RuntimeFixture {};

TEST_F(ChainTest, TheNewModuleStartsAsTheCallerLeftOff) {
    constexpr uint16_t kSeen = 0x2010;
    ModuleCode next;
    next.bytes({0x89, 0x0E}).word(kSeen);      // mov [kSeen], cx
    next.bytes({0x89, 0x16}).word(kSeen + 2);  // mov [kSeen+2], dx
    next.bytes({0x89, 0x26}).word(kSeen + 4);  // mov [kSeen+4], sp
    next.service(kernel::EXIT).bytes({0x3A});
    write_bytes(dir / "NEXT.OLY", module_bytes(kIdAt, {0x01, 0x00}, kLoadedCode, next.code));

    ModuleCode m;
    m.service(kernel::SET_ERROR_TRAP).bytes({0x01}).word(kHandler).bytes({0x3A});
    m.service(kernel::CHAIN_MODULE).text("\x22MISSING\x22");
    m.bytes({0xA2}).word(kStatusAt);               // mov [kStatusAt], al
    m.bytes({0x89, 0x26}).word(kSeen + 6);         // mov [kSeen+6], sp
    m.service(kernel::SET_ERROR_TRAP).bytes({0x01}).word(kHandler).bytes({0x3A});
    m.bytes({0xB9}).word(0x1234);                  // mov cx, 1234h
    m.bytes({0xBA}).word(0x5678);                  // mov dx, 5678h
    m.service(kernel::CHAIN_MODULE).text("\x22NEXT\x22");
    m.service(kernel::EXIT).bytes({0x3A});
    datafile::datafile_state(rt()).share_mode = 0x00;
    EXPECT_EQ(run(m), 0);

    EXPECT_EQ(rt().data8(kStatusAt), 0x80);
    EXPECT_EQ(rt().data16(kIdAt), 0x0001);
    EXPECT_EQ(rt().data16(kSeen), 0x1234);
    EXPECT_EQ(rt().data16(kSeen + 2), 0x5678);
    EXPECT_EQ(rt().data16(kSeen + 4), kernel::kInitialSp);
    EXPECT_EQ(rt().data16(kSeen + 6), kernel::kInitialSp);
    EXPECT_EQ(rt().trap.error_handler, 0);
    EXPECT_EQ(datafile::datafile_state(rt()).share_mode, datafile::kShareOff);
}

}  // namespace
}  // namespace korvante::core
