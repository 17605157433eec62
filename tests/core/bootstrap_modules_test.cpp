// The bootstrap's two endings, and the module loader behind CHAIN_MODULE / LOAD_MODULE.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/bootstrap.h"
#include "core/module_loader.h"
#include "support/module_file.h"
#include "support/runtime_fixture.h"

namespace korvante::core {
namespace {

using testing::kModuleDataAt;
using testing::ModuleCode;
using testing::RuntimeFixture;
using testing::write_module;

// A start module that copies its first data word to 2000h and exits.
std::vector<uint8_t> copying_module_code() {
    // The code is ten bytes long: two three-byte moves through AX, then the three-byte EXIT call
    // and its 3Ah terminator. The truncation cases further down depend on that length.
    ModuleCode m;
    m.bytes({0xA1}).word(kModuleDataAt).bytes({0xA3}).word(0x2000);
    m.service(0xEF).bytes({0x3A});
    return m.code;
}

class BootstrapTest : public RuntimeFixture {};

TEST_F(BootstrapTest, MissingStartModuleShowsTheMessageAndWaits) {
    EXPECT_EQ(app().run(), 3);  // the console has no key to give
    // Beside the screen, where the module was looked for and why it did not open.
    EXPECT_EQ(app().notices(),
              std::vector<std::string>{"the start module ADSTART.OLY could not be opened: " +
                                       (dir.path() / "ADSTART.OLY").string() + ": no such file"});
    EXPECT_EQ(screen_row(23).substr(10, kNotFoundMessage.size()), kNotFoundMessage);
    for (int c = 10; c < 10 + int(kNotFoundMessage.size()); ++c)
        ASSERT_EQ(screen_attr(23, c), 0x70) << c;
    // The title: block letters inside the bright span, LOADING blinking in reverse video.
    int block_cells = 0;
    for (int c = 0; c < 80; ++c) block_cells += screen_attr(3, c) == 0x78;
    EXPECT_GT(block_cells, 20);
    for (int cell = 2 * 80 + 1; cell < 15 * 80 + 79; ++cell)
        ASSERT_EQ(screen_attr(cell / 80, cell % 80) & 0x08, 0x08) << cell;
    EXPECT_EQ(screen_attr(2, 0), 0x07);
    EXPECT_EQ(screen_attr(15, 79), 0x07);
    EXPECT_EQ(screen_row(18).substr(36, 9), " LOADING ");
    EXPECT_EQ(screen_attr(18, 36), 0xF0);
    EXPECT_EQ(screen_attr(18, 35), 0x07);
    EXPECT_EQ(screen_attr(18, 45), 0x07);
    EXPECT_EQ(screen_attr(17, 40), 0x07);
    // The cursor stays hidden.
    EXPECT_FALSE(rt().dos.bios().cursor().visible());
}

// With a key waiting, the run returns 0 instead of 3 and the message is cleared again.
TEST_F(BootstrapTest, KeyAfterTheMessageExitsWithABlankScreen) {
    console.type("x");
    EXPECT_EQ(app().run(), 0);
    for (int row = 0; row < 25; ++row) ASSERT_EQ(screen_row(row), std::string(80, ' '));
}

TEST_F(BootstrapTest, StartModuleIsLoadedAndRun) {
    // Words are stored low byte first, so 34h, 12h reads back as 1234h. Finding it at 2000h shows
    // that the data block was placed and that the code ran.
    write_module(dir.path() / "ADSTART.OLY", {0x34, 0x12}, copying_module_code());
    EXPECT_EQ(app().run(), 0);
    EXPECT_EQ(rt().data16(0x2000), 0x1234);
    EXPECT_TRUE(app().notices().empty());
}

TEST_F(BootstrapTest, LowerCaseFileNameIsFound) {
    write_module(dir.path() / "adstart.oly", {0x78, 0x56}, copying_module_code());
    EXPECT_EQ(app().run(), 0);
    EXPECT_EQ(rt().data16(0x2000), 0x5678);
}

TEST_F(BootstrapTest, StartModuleFoundThroughPath) {
    // A exists but stays empty, so the search has to go on to the second PATH entry.
    std::filesystem::create_directories(dir.path() / "A");
    std::filesystem::create_directories(dir.path() / "B");
    write_module(dir.path() / "B" / "ADSTART.OLY", {0x22, 0x11}, copying_module_code());
    options.dos.path_value = "C:\\A;C:\\B";
    EXPECT_EQ(app().run(), 0);
    EXPECT_EQ(rt().data16(0x2000), 0x1122);
}

// A start module that is there but cannot be read whole ends like a missing one, and the
// user is told which file it was and why.
TEST_F(BootstrapTest, CutShortStartModuleShowsTheMessageAndSaysWhy) {
    struct Case {
        std::size_t cut;
        const char* why;
    };
    // The file is 8 header bytes, 2 data bytes and 10 code bytes. A cut at 9 leaves 9 - 8 = 1 data
    // byte; a cut at 12 leaves 12 - 8 - 2 = 2 code bytes.
    const Case cases[] = {
        {0, "the file is empty"},
        {3, "the file ends inside its header (3 of 8 bytes)"},
        {9, "the file ends inside its data block (1 of 2 bytes)"},
        {12, "the file ends inside its code block (2 of 10 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        testing::TempDir other;
        options.dos.drives['C'] = other.path();
        write_module(other.path() / "ADSTART.OLY", {0x34, 0x12}, copying_module_code(), c.cut);
        core::Application fresh(options, console);
        EXPECT_EQ(fresh.run(), 3);
        // This instance is not the fixture's app(), so the row is read from its own video memory.
        // A cell takes two bytes, character first: row 23, column 10 is at (23 * 80 + 10) * 2 =
        // 3700.
        const uint16_t video = fresh.runtime().data16(kernel::cell::kVideoSegment);
        std::string row;
        for (int column = 10; column < 10 + int(kNotFoundMessage.size()); ++column)
            row += char(fresh.machine().memory.read8(video, uint16_t((23 * 80 + column) * 2)));
        EXPECT_EQ(row, kNotFoundMessage);
        const std::string notice =
            std::string("ADSTART.OLY was found but could not be loaded: ") + c.why;
        EXPECT_EQ(fresh.notices(), std::vector<std::string>{notice});
    }
}

TEST(ModuleFileName, FromTheNameField) {
    // The name goes in from byte 0 and the extension from byte 8, over blanks. Lengths are not
    // limited here, so a name of more than eight characters would run into the extension.
    auto field = [](std::string_view name, std::string_view ext) {
        ModuleName n;
        n.fill(' ');
        for (std::size_t i = 0; i < name.size(); ++i) n[i] = uint8_t(name[i]);
        for (std::size_t i = 0; i < ext.size(); ++i) n[8 + i] = uint8_t(ext[i]);
        return n;
    };
    EXPECT_EQ(module_file_name(field("ADSTART", "OLY")), "ADSTART.OLY");
    EXPECT_EQ(module_file_name(field("A B", "OLY")), "AB.OLY");
    EXPECT_EQ(module_file_name(field("MENU", "OV")), "MENU.OV");
    EXPECT_EQ(module_file_name(field("", "OLY")), ".OLY");
    EXPECT_EQ(module_file_name(field("EIGHTCHR", "OLYMPIC")), "EIGHTCHR.OLY");
}

class LoadModuleTest : public RuntimeFixture {
protected:
    // LOAD_MODULE with a quoted name; the status is stored at 2000h; a trap records errors.
    int load(std::string_view quoted_name) {
        // The handler stores AX at 2002h and exits, so after an error the status store at 2000h is
        // not reached.
        ModuleCode h;
        h.bytes({0xA3}).word(0x2002);
        h.service(0xEF).bytes({0x3A});
        memory().write_block(kernel::seg::kCode, 0x3000, h.code);
        ModuleCode m;
        m.service(0xEE).bytes({0x01}).word(0x3000).bytes({0x3A});
        m.service(0xF8).bytes({0x22}).text(quoted_name).bytes({0x22});
        m.bytes({0xA2}).word(0x2000);  // mov [2000h], al
        m.service(0xEF).bytes({0x3A});
        return run(m);
    }
};

TEST_F(LoadModuleTest, StatusAndNameRules) {
    write_module(dir.path() / "EIGHTCHR.OLY", {0x01, 0x02}, {0x90});
    EXPECT_EQ(load("EIGHTCHR"), 0);
    EXPECT_EQ(rt().data8(0x2000), 0x00);
    EXPECT_EQ(rt().data16(kModuleDataAt), 0x0201);
    // load() armed the trap with 3000h and EXIT leaves a trap as it is, so the zero comes from
    // LOAD_MODULE. The next test finds the same when no module is found.
    EXPECT_EQ(rt().trap.error_handler, 0);
}

TEST_F(LoadModuleTest, MissingModuleGivesStatus80h) {
    EXPECT_EQ(load("NOSUCH"), 0);
    EXPECT_EQ(rt().data8(0x2000), 0x80);
    EXPECT_EQ(rt().trap.error_handler, 0);
}

// Eight characters is the limit. One more raises an error instead of returning a status, and run()
// still gives 0 because the handler ends with EXIT.
TEST_F(LoadModuleTest, NineCharactersRaise47h) {
    EXPECT_EQ(load("NINECHARS"), 0);
    EXPECT_EQ(rt().data16(0x2002), kernel::ERR_BAD_MODULE_NAME);
}

}  // namespace
}  // namespace korvante::core
