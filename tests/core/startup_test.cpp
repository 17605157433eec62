// The start-up's cells: adapter, country, vectors, the PATH list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup.h"
#include "support/runtime_fixture.h"

namespace korvante::core {
namespace {

using testing::RuntimeFixture;

// Checks what start-up leaves in the run-time's data cells, by reading those cells back after the
// application has started or after one of its steps is called again. Settings such as the adapter,
// country or PATH go into `options` before a test first calls `rt()`, because the start-up that
// this call relies on has to see them. The table tests instead call `apply_country_settings` or
// `build_path_list` repeatedly on one running instance, so cells written by one case are still
// there for the next. The two helpers support the PATH tests: one plants an environment and
// rebuilds the list, the other decodes the list into strings.
class StartUpTest : public RuntimeFixture {
protected:
    // Walks the packed list: each entry is a length byte followed by that many characters, with no
    // terminator, and only the count cell says where to stop. "C:\DOS\" has length 7, so the next
    // length byte is 8 further on.
    std::vector<std::string> path_entries() {
        std::vector<std::string> entries;
        uint16_t at = kernel::cell::kPathList;
        for (uint16_t i = 0; i < rt().data16(kernel::cell::kPathCount); ++i) {
            const uint8_t length = rt().data8(at);
            std::string text;
            for (uint8_t k = 0; k < length; ++k) text += char(rt().data8(uint16_t(at + 1 + k)));
            entries.push_back(text);
            at = uint16_t(at + 1 + length);
        }
        return entries;
    }

    // Replaces the environment with the given variables and rebuilds the list.
    void rebuild_path_list_from(const std::vector<std::string>& variables) {
        constexpr uint16_t kEnvironment = 0x9000;
        uint16_t at = 0;
        for (const std::string& v : variables) {
            memory().write_text(kEnvironment, at, v);
            at = uint16_t(at + v.size());
            memory().write8(kEnvironment, at++, 0);
        }
        // One zero after the last variable's own terminator ends the environment; the second makes
        // an empty variable list end properly too.
        memory().write8(kEnvironment, at, 0);
        memory().write8(kEnvironment, uint16_t(at + 1), 0);
        // DOS keeps the environment's segment in the word at 2Ch of the PSP, so this must point to
        // the new block before the list is rebuilt.
        memory().write16(rt().dos.psp_segment(), 0x2C, kEnvironment);
        build_path_list(rt());
    }
};

TEST_F(StartUpTest, CellsForColourAdapter) {
    EXPECT_EQ(rt().data16(kernel::cell::kPspSegment), kernel::seg::kPsp);
    EXPECT_EQ(rt().data16(kernel::cell::kVideoSegment), 0xB800);
    EXPECT_EQ(rt().data16(kernel::cell::kCursorShape), 0x0407);
    EXPECT_EQ(rt().data16(kernel::cell::kRegisterPtrAddress), 0x0022);
    EXPECT_EQ(rt().data16(kernel::cell::kRegisterTablePtr), 0x0024);
    EXPECT_NE(rt().data16(kernel::cell::kScreenBufferSegment), 0);
    EXPECT_GE(rt().data16(kernel::cell::kScreenBufferSegment), kernel::seg::kProgramEnd);
    const auto gate = rt().dos.vector(0x64);
    EXPECT_EQ(gate.segment, kernel::seg::kCode);
    EXPECT_EQ(gate.offset, kernel::code::kGateEntry);
    EXPECT_EQ(rt().dos.vector(0x23).offset, kernel::code::kBreakEntry);
    // The two segments overlap: the first code byte can also be reached through the data segment,
    // at `kDataOffsetOfCode`.
    EXPECT_EQ(machine::linear_address(kernel::seg::kCode, 0),
              machine::linear_address(kernel::seg::kData, kernel::kDataOffsetOfCode));
}

TEST_F(StartUpTest, MonochromeAdapter) {
    options.dos.monochrome = true;
    EXPECT_EQ(rt().data16(kernel::cell::kVideoSegment), 0xB000);
    EXPECT_EQ(rt().data16(kernel::cell::kCursorShape), 0x090D);
}

TEST_F(StartUpTest, DefaultCountryIsUnitedStates) {
    EXPECT_EQ(rt().data8(kernel::cell::kCurrencySymbol), '$');
    EXPECT_EQ(rt().data8(kernel::cell::kCurrencySymbol + 1), 0);
    EXPECT_EQ(rt().data8(kernel::cell::kThousandsSeparator), ',');
    EXPECT_EQ(rt().data8(kernel::cell::kDecimalSeparator), '.');
    EXPECT_EQ(rt().data16(kernel::cell::kDateFormat), 0);
}

struct CountryCase {
    const char* name;
    std::vector<std::pair<std::size_t, uint8_t>> bytes;  // offset, value; the rest is zero
    bool dos_fails;
    uint16_t date_format;
    uint8_t currency[2];
    uint8_t thousands;
    uint8_t decimal;
};

TEST_F(StartUpTest, CountryBufferLayouts) {
    // The separators sit at offsets 4 and 6 in the first layout but at 7 and 9 in the second,
    // whose symbol field is wider. Only two symbol bytes are kept, so DKK becomes DK.
    const CountryCase cases[] = {
        {"dos 2 layout", {{0, 1}, {2, '$'}, {4, '.'}, {6, ','}}, false, 1, {'$', 0}, '.', ','},
        {"dos 3 three-letter symbol",
         {{0, 1}, {2, 'D'}, {3, 'K'}, {4, 'K'}, {7, '.'}, {9, ','}}, false, 1, {'D', 'K'}, '.', ','},
        {"dos 3 symbol late in its field", {{0, 2}, {4, 'F'}, {7, ' '}, {9, ','}}, false, 2,
         {'F', 0}, ' ', ','},
        {"all symbol bytes zero", {{0, 2}}, false, 2, {'$', 0}, ',', '.'},
        {"dos fails", {{0, 2}}, true, 0, {'$', 0}, ',', '.'},
    };
    for (const CountryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case because the cells persist: the failing call expects 0, and would
        // otherwise find the 2 left by the case before it.
        rt().set_data16(kernel::cell::kDateFormat, 0);
        dos::Result<dos::CountryBuffer> info;
        for (auto [offset, value] : c.bytes) info.value[offset] = value;
        // The buffer still holds date format 2 here, so the expected 0 shows that its contents are
        // ignored on an error.
        if (c.dos_fails) info.error = dos::err::kInvalidFunction;
        apply_country_settings(rt(), info);
        EXPECT_EQ(rt().data16(kernel::cell::kDateFormat), c.date_format);
        EXPECT_EQ(rt().data8(kernel::cell::kCurrencySymbol), c.currency[0]);
        EXPECT_EQ(rt().data8(kernel::cell::kCurrencySymbol + 1), c.currency[1]);
        EXPECT_EQ(rt().data8(kernel::cell::kThousandsSeparator), c.thousands);
        EXPECT_EQ(rt().data8(kernel::cell::kDecimalSeparator), c.decimal);
    }
}

TEST_F(StartUpTest, CountrySettingReachesTheCells) {
    options.dos.country = 49;  // decimal comma
    EXPECT_EQ(rt().data8(kernel::cell::kDecimalSeparator), ',');
    EXPECT_EQ(rt().data8(kernel::cell::kThousandsSeparator), '.');
}

TEST_F(StartUpTest, PathListCases) {
    struct Case {
        std::vector<std::string> environment;
        std::vector<std::string> entries;
    };
    // Each entry gains a backslash unless it already ends in one, so an empty entry, even after a
    // trailing semicolon, becomes a lone backslash. The last case has no PATH and must bring the
    // count back to zero after the earlier lists.
    const Case cases[] = {
        {{"PATH=C:\\DOS;D:\\TOOLS\\"}, {"C:\\DOS\\", "D:\\TOOLS\\"}},
        {{"PATH=C:\\A;;C:\\B"}, {"C:\\A\\", "\\", "C:\\B\\"}},
        {{"PATH="}, {"\\"}},
        {{"PATH=C:\\A;"}, {"C:\\A\\", "\\"}},
        {{"MYPATH=X", "PATH=Y"}, {"X\\"}},
        {{"COMSPEC=C:\\COMMAND.COM"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.back());
        rebuild_path_list_from(c.environment);
        EXPECT_EQ(path_entries(), c.entries);
    }
}

TEST_F(StartUpTest, PathTooLongKeepsTheEntriesThatFit) {
    // 23 entries of 9 characters plus a backslash take 11 bytes each: 21 fit in 240.
    std::string value;
    for (int i = 0; i < 23; ++i) value += std::string(i ? ";" : "") + "C:\\DIR" + char('A' + i) + "XX";
    rebuild_path_list_from({"PATH=" + value});
    const auto entries = path_entries();
    ASSERT_EQ(entries.size(), 21u);
    EXPECT_EQ(entries.front(), "C:\\DIRAXX\\");
    // U is the 21st letter. After 21 entries 231 bytes are used and 9 remain, too few for the next
    // length byte and its 9 characters, so that entry is left out whole.
    EXPECT_EQ(entries.back(), "C:\\DIRUXX\\");
}

TEST_F(StartUpTest, LastEntryMayUseTheSpareByte) {
    // 239 characters: length + 1 = 240 fits the room exactly; the backslash takes the
    // spare byte after the area.
    rebuild_path_list_from({"PATH=" + std::string(239, 'A')});
    const auto entries = path_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size(), 240u);
    // The length byte is at offset 0 and the 239 letters at 1 to 239, which puts the backslash at
    // 240, one past the 240-byte area.
    EXPECT_EQ(rt().data8(kernel::cell::kPathList + 240), '\\');
}

TEST_F(StartUpTest, PathSettingReachesTheList) {
    options.dos.path_value = "C:\\BIN";
    EXPECT_EQ(path_entries(), std::vector<std::string>{"C:\\BIN\\"});
}

}  // namespace
}  // namespace korvante::core
