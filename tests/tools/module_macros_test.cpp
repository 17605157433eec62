// The module macro package: what each operand form assembles to, the module header it
// writes, and its cells against the run-time's.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "module_view/module_image.h"
#include "tools/built_modules.h"

namespace korvante::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the left side by value, so a chain of pieces grows one vector and leaves named operands
// such as kInt64 unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Adds neither a length byte nor a terminator; an expected case spells those out where the form
// has them.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The parentheses matter: braces would make a vector of the two values n and value instead of n
// copies.
Bytes fill(std::size_t n, uint8_t value) { return Bytes(n, value); }
Bytes blanks(std::size_t n) { return fill(n, ' '); }
Bytes zeros(std::size_t n) { return fill(n, 0); }
// The two bytes of the instruction int 64h. In the service cases below, the opcode and its
// operands follow directly after them.
const Bytes kInt64 = {0xCD, 0x64};

// A case of statement_forms.asm: its block, load offset and bytes.
struct Case {
    // 'D' is the data block; cases_of takes any other letter as the code block.
    char block;
    // An address as loaded, not a position within the block: cases_of subtracts the block's load
    // offset to find the bytes.
    uint16_t offset;
    Bytes bytes;
};

// The module's index after its code block: per case a name, the block and its place.
std::map<std::string, Case> cases_of(const std::vector<uint8_t>& file) {
    // The index lies behind both blocks, in what the parser counts as trailing bytes, so it starts
    // that many bytes before the end of the file and runs up to the end.
    const auto module = inspect::parse_module(file);
    std::map<std::string, Case> cases;
    std::size_t at = file.size() - module.trailing;
    while (at < file.size()) {
        // An entry is a length byte, the name, the block letter, then offset and length as two
        // words. The entry for "exit" takes 1 + 4 + 5 = 10 bytes. The loop trusts these lengths,
        // so the index must end exactly on an entry.
        const std::size_t n = file[at];
        const std::string name(file.begin() + std::ptrdiff_t(at + 1),
                               file.begin() + std::ptrdiff_t(at + 1 + n));
        at += 1 + n;
        const char block = char(file[at]);
        // Words are stored low byte first: 10h, 20h gives 2010h.
        const uint16_t offset = uint16_t(file[at + 1] | file[at + 2] << 8);
        const uint16_t length = uint16_t(file[at + 3] | file[at + 4] << 8);
        at += 5;
        const auto& bytes = block == 'D' ? module.data : module.code;
        const uint16_t load = block == 'D' ? module.header.data_load_offset
                                           : module.header.code_load_offset;
        // In a data block loaded at 2000h, offset 2010h is index 10h. The result is cut to 16
        // bits, so an offset below the load offset becomes a large index, which the range check
        // below then normally turns away.
        const std::size_t first = uint16_t(offset - load);
        Case c{block, offset, {}};
        // A case that does not fit in its block keeps an empty byte list. It then fails the
        // comparison with its expected bytes instead of reading past the vector.
        if (first + length <= bytes.size())
            c.bytes.assign(bytes.begin() + std::ptrdiff_t(first),
                           bytes.begin() + std::ptrdiff_t(first + length));
        // Names have to be unique in the module, because a later entry replaces an earlier one of
        // the same name.
        cases[name] = c;
    }
    return cases;
}

// Descriptors A 2000h, B 2010h, N 2020h, S 2030h; files FILE 2040h, RAND 2080h, IDX 20C0h;
// REGS 2100h; FORM 2200h; the code block at 3000h.
const std::map<std::string, Bytes>& expected_cases() {
    // Built on the first call and shared by the tests after that. Addresses in the bytes are low
    // byte first and fix the layout. The text variable at 2010h points to 2014h, just behind its
    // four descriptor bytes, and its 12 characters end at 2020h, where N begins. In the file cases
    // the name, five zeros and seven more bytes make 17h, so zeros(50 - 0x17) fills the block up
    // to 50 bytes. A case added here needs one of the same name in statement_forms.asm.
    static const std::map<std::string, Bytes> cases = {
        // Data block.
        {"text variable with initial text", Bytes{0x00, 0x14, 0x20, 12} + text("hello") + blanks(7)},
        {"numeric variable, right-aligned", Bytes{0x42, 0x24, 0x20, 8} + text("    1.50")},
        {"screen variable with flags", {0xE2, 5, 3, 10}},
        {"raw descriptor", {0x00, 0x34, 0x12, 0}},
        {"data file with flags and path slot",
         text("CUST    DAT") + zeros(5) + Bytes{0, 3, 0, 0, 0, 0, 0x0A} + zeros(50 - 0x17)},
        {"index file with its data file",
         text("CUST    IDX") + zeros(5) + Bytes{0, 0, 0x40, 0x20, 0, 0, 0x01} + zeros(50 - 0x17)},
        {"data file with its own buffer",
         text("LOG     TXT") + zeros(5) + Bytes{0, 0, 0, 0, 0, 0, 0x10} + zeros(0x2D - 0x17) +
             Bytes{0xFF} + zeros(256)},
        {"index file keeping its root",
         text("K          ") + zeros(5) + Bytes{0, 0, 0x40, 0x20, 0, 0, 0x81} + zeros(300 - 0x17)},
        {"register table with initial values", Bytes{1, 0, 2, 0, 0xFF, 0xFF} + zeros(26)},
        {"screen text rows with marks",
         text("Name:") + Bytes{0x09, 'x', 0x0A, 0xC1, 0xC2} + blanks(70) + blanks(80)},
        // Code block.
        {"computed jump", kInt64 + Bytes{0x10, 0x33, 0x0A, 0x30, 0x0A, 0x30, 0x0A, 0x30}},
        {"register table made active", {0xC7, 0x06, 0x22, 0x00, 0x00, 0x21}},
        {"value statement, two variables", kInt64 + Bytes{0x60, 0x00, 0x00, 0x20, 0x10, 0x20}},
        {"value statement, index registers", kInt64 + Bytes{0x61, 0x3E, 0x00, 0x20, 0x10, 0x20}},
        {"value statement, literal", kInt64 + Bytes{0x04, 0x0F, 0x20, 0x20, 4} + text("1.50")},
        {"value statement, literal holding a quote",
         kInt64 + Bytes{0x60, 0x0F, 0x00, 0x20, 3} + text("a\"b")},
        {"one-operand value statement with parameter", kInt64 + Bytes{0x71, 0x24, 0x00, 0x20}},
        {"any value opcode", kInt64 + Bytes{0x7E, 0x00, 0x00, 0x20}},
        {"list search with count register only",
         kInt64 + Bytes{0x63, 0x0F, 0x00, 0x20, 2, 'B', 'B', 0xF1}},
        {"list search with position register",
         kInt64 + Bytes{0x63, 0x00, 0x00, 0x20, 0x10, 0x20, 0x21}},
        {"register statement, register source", kInt64 + Bytes{0x86, 0x1E}},
        {"register statement, literal source", kInt64 + Bytes{0x84, 0x1F, 0x07, 0x00}},
        {"register statement, variable", kInt64 + Bytes{0x90, 0x1F, 0x00, 0x20}},
        {"length statement, register", kInt64 + Bytes{0xA1, 0x00, 0x20, 0x04}},
        {"length statement, literal", kInt64 + Bytes{0xA0, 0x00, 0x20, 0x0F, 0x07}},
        {"statement without operands", kInt64 + Bytes{0xE8}},
        {"wait", kInt64 + Bytes{0xE4, 5}},
        {"error trap cleared", kInt64 + Bytes{0xEE, 0x00}},
        {"error trap armed", kInt64 + Bytes{0xEE, 0x01, 0x56, 0x34, 0x3A}},
        {"error trap with patch location",
         kInt64 + Bytes{0xEE, 0x01, 0x56, 0x34, 0x40, 0x78, 0x34}},
        {"exit", kInt64 + Bytes{0xEF, 0x3A}},
        {"path slot", kInt64 + Bytes{0xED, 0x06, 0x21, 0x14, 0x20}},
        {"screen define, rows from the declaration", kInt64 + Bytes{0xC0, 0x00, 0x22, 2}},
        {"screen define, rows given", kInt64 + Bytes{0xC0, 0x00, 0x22, 25}},
        {"screen scroll, row", kInt64 + Bytes{0xCF, 5}},
        {"screen scroll, register", kInt64 + Bytes{0xCF, 0xF3}},
        {"display items",
         kInt64 + Bytes{0xC1, 0x2A, 5, 3, 0x2B, 0x22, 'H', 'i', 0x22, 0x40, 0x00, 0x20, 0x43,
                        0x00, 0x20, 0x24, 0x21, 0x2A, 0x85, 0x7F, 0x2B, 0x24, 0x3A}},
        {"input",
         kInt64 + Bytes{0xC2, 0x2A, 0, 1, 0x22} + text("Name") + Bytes{0x22, 0x40, 0x30, 0x20, 0x3A}},
        {"poll key without variable", kInt64 + Bytes{0xC3, 0x3A}},
        {"poll key with variable", kInt64 + Bytes{0xC3, 0x4E, 0x00, 0x20, 0x3A}},
        {"print items",
         kInt64 + Bytes{0xE0, 0x22, 'x', 0x22, 0x40, 0x10, 0x20, 0x50, 20, 0x53, 0x24, 0x21, 0x3A}},
        {"open with error address", kInt64 + Bytes{0xF0, 0x40, 0x20, 0x56, 0x34}},
        {"create without error address", kInt64 + Bytes{0xF1, 0x40, 0x20, 0x00, 0x00}},
        {"close", kInt64 + Bytes{0xF2, 0x40, 0x20}},
        {"read record, fields to the line end",
         kInt64 + Bytes{0xF4, 0x40, 0x20, 0xFF, 0x40, 0x00, 0x20, 0x50, 10, 0, 0x40, 0x10, 0x20, 0x3A}},
        {"read record at a record number plus register",
         kInt64 + Bytes{0xF4, 0x80, 0x20, 0x53, 5, 0, 0x40, 0x00, 0x20, 0x2F}},
        {"read record at a register",
         kInt64 + Bytes{0xF4, 0x80, 0x20, 0x52, 0, 0, 0x40, 0x00, 0x20, 0x2F}},
        {"read record at a variable's number",
         kInt64 + Bytes{0xF4, 0x80, 0x20, 0x40, 0x20, 0x20, 0x40, 0x00, 0x20, 0x3A}},
        {"write record",
         kInt64 + Bytes{0xF5, 0x40, 0x20, 0xFF, 0x22, 'x', 0x22, 0x40, 0x00, 0x20, 0x3A}},
        {"write record at a column",
         kInt64 + Bytes{0xF5, 0x80, 0x20, 0x50, 1, 0, 0x50, 40, 0, 0x40, 0x00, 0x20, 0x2F}},
        {"rewrite record keeping a column",
         kInt64 + Bytes{0xF9, 0x40, 0x20, 0xFF, 0x50, 4, 0, 0x22, 'y', 0x22, 0x2F}},
        {"end file", kInt64 + Bytes{0xF6, 0x40, 0x20, 0xFF}},
        {"lock control, mode only", kInt64 + Bytes{0xFA, 0x40, 0x20, 0}},
        {"lock control, field",
         kInt64 + Bytes{0xFA, 0x40, 0x20, 2, 0xFF, 0x50, 10, 0, 0x22, 'A', 0x22, 0x22, 'B', 0x22, 0x3A}},
        {"mark record", kInt64 + Bytes{0xFF, 0x40, 0x20, 1}},
        {"chain module, quoted name", kInt64 + Bytes{0xF7, 0x22} + text("NEXT") + Bytes{0x22}},
        {"load module, variable name", kInt64 + Bytes{0xF8, 0x40, 0x00, 0x20}},
        {"find key, literal", kInt64 + Bytes{0xFB, 0xC0, 0x20, 0x22, 'A', 'B', 0x22, 0x2F}},
        {"find key, next entry with read part",
         kInt64 + Bytes{0xFB, 0xC0, 0x20, 0xFF, 0x3A, 0, 0, 0, 0, 0, 0xFF, 0x40, 0x00, 0x20,
                        0x50, 20, 0, 0x40, 0x10, 0x20, 0x3A}},
        {"find key, variable key and receiver",
         kInt64 + Bytes{0xFB, 0xC0, 0x20, 0x40, 0x00, 0x20, 0x40, 0x10, 0x20, 0x2F}},
        {"find key, receiver and read part",
         kInt64 + Bytes{0xFB, 0xC0, 0x20, 0x40, 0x00, 0x20, 0x40, 0x10, 0x20, 0x3A, 0, 0, 0, 0,
                        0, 0xFF, 0x40, 0x00, 0x20, 0x2F}},
        {"append record",
         kInt64 + Bytes{0xFC, 0xC0, 0x20} + zeros(7) + Bytes{0xFF, 0x22, 'x', 0x22, 0x40, 0x00, 0x20, 0x3A}},
        {"add key", kInt64 + Bytes{0xFD, 0xC0, 0x20, 0x22} + text("ABC") + Bytes{0x22}},
        {"delete current entry", kInt64 + Bytes{0xFE, 0xC0, 0x20, 0xFF}},
        {"service written byte by byte", kInt64 + Bytes{0xB0, 1, 2}},
    };
    return cases;
}

// Reads the module afresh for each test. A skip or a fatal failure in SetUp keeps the test body
// from running, so the bodies can count on a file that is not empty.
class ModuleMacros : public ::testing::Test {
protected:
    void SetUp() override {
        KORVANTE_NEED_BUILT_MODULES();
        file = read_bytes(kBuiltModules / "FORMS.OLY");
        // read_bytes gives an empty vector for a file it cannot open, so a missing module is
        // reported here and not as a parsing failure later.
        ASSERT_FALSE(file.empty()) << "the build did not write FORMS.OLY";
    }
    std::vector<uint8_t> file;
};

// Checks in both directions: the first loop finds expected cases that the module lacks or
// assembles differently, the second finds cases in the module that have no expected bytes.
TEST_F(ModuleMacros, EveryOperandFormAssemblesToItsBytes) {
    const auto built = cases_of(file);
    for (const auto& [name, bytes] : expected_cases()) {
        SCOPED_TRACE(name);
        const auto found = built.find(name);
        // Has to be fatal, since the next line dereferences the iterator.
        ASSERT_NE(found, built.end()) << "statement_forms.asm has no such case";
        EXPECT_EQ(found->second.bytes, bytes);
    }
    // Without this loop a case added only to the assembler source would pass unchecked.
    for (const auto& [name, c] : built)
        EXPECT_TRUE(expected_cases().count(name)) << "no expected bytes for the case " << name;
}

TEST_F(ModuleMacros, HeaderGivesEachBlockAtItsLoadOffsetWithItsLength) {
    const auto module = inspect::parse_module(file);
    // Fatal, because the header and block comparisons below mean something only for a module that
    // was parsed in full.
    ASSERT_TRUE(module.complete());
    EXPECT_EQ(module.header.data_load_offset, 0x2000);
    EXPECT_EQ(module.header.code_load_offset, 0x3000);
    // Each block ends where its last case ends.
    uint32_t data_end = 0, code_end = 0;
    // The map is ordered by name, not by address, so the end of a block is the highest end among
    // its cases rather than that of the last one visited.
    for (const auto& [name, c] : cases_of(file)) {
        uint32_t& end = c.block == 'D' ? data_end : code_end;
        // The sum is kept in 32 bits so that a block ending at 10000h would not wrap to 0. The
        // text variable, for example, ends at 2010h + 16 = 2020h.
        end = std::max(end, uint32_t(c.offset + c.bytes.size()));
    }
    // Equality catches a length that is too long as well as one too short. Bytes placed after the
    // last case of a block would break it, so any such addition needs a case of its own.
    EXPECT_EQ(data_end, 0x2000u + module.header.data_length);
    EXPECT_EQ(code_end, 0x3000u + module.header.code_length);
    EXPECT_TRUE(inspect::header_problems(module).empty());
}

// Uses an ordinary module, whose load offsets must equal the run-time's own constants, where
// FORMS.OLY has 2000h and 3000h.
TEST(ModuleMacrosDefaults, ModulesLoadJustAboveTheRunTimesCellsAndCode) {
    KORVANTE_NEED_BUILT_MODULES();
    const auto module = inspect::parse_module(read_bytes(kBuiltModules / "screen/ADSTART.OLY"));
    ASSERT_TRUE(module.complete());
    EXPECT_EQ(module.header.data_load_offset, kernel::cell::kModuleDataStart);
    EXPECT_EQ(module.header.code_load_offset, kernel::code::kModuleCodeStart);
    // No index follows the blocks here, so the file must end with the code block.
    EXPECT_EQ(module.trailing, 0u);
}

// Every cell, area and error code the include names has the run-time's value.
TEST(ModuleMacrosCells, IncludeAgreesWithTheRunTime) {
    // Reads the include as text from the source tree, so this test needs neither NASM nor the
    // built modules.
    std::ifstream in(std::string(KORVANTE_SOURCE_DIR) + "/tools/oly/runtime.inc");
    ASSERT_TRUE(in);
    std::map<std::string, long> defined;
    // Matches only definitions at the start of a line whose value is hexadecimal with an h suffix.
    // The optional zero is the one NASM wants before a letter: 0Ah is captured as A and becomes
    // 10. Definitions written in another form stay out of the comparison.
    const std::regex line(R"(^%define\s+(\w+)\s+0?([0-9A-Fa-f]+)h\b)");
    for (std::string s; std::getline(in, s);) {
        std::smatch m;
        // If a name is defined twice, the later value is the one compared.
        if (std::regex_search(s, m, line)) defined[m[1]] = std::stol(m[2], nullptr, 16);
    }
    using namespace kernel;
    // The keys are the include's spellings and the values come from the run-time's constants, so a
    // changed constant shows up as a difference without an edit here.
    const std::map<std::string, long> runtime = {
        {"register_ptr_address", cell::kRegisterPtrAddress},
        {"module_extension", cell::kModuleExtension},
        {"length_bias", cell::kLengthBias},
        {"report_number", cell::kReportNumber},
        {"register_table_ptr", cell::kRegisterTablePtr},
        {"initial_register_table", cell::kInitialRegisterTable},
        {"fatal_line", cell::kFatalLine},
        {"screen_dirty", cell::kScreenDirty},
        {"path_count", cell::kPathCount},
        {"path_list", cell::kPathList},
        {"cursor_shape", cell::kCursorShape},
        {"input_locked", cell::kInputLocked},
        {"date_format", cell::kDateFormat},
        {"currency_symbol", cell::kCurrencySymbol},
        {"thousands_separator", cell::kThousandsSeparator},
        {"decimal_separator", cell::kDecimalSeparator},
        {"psp_segment", cell::kPspSegment},
        {"normal_attr", cell::kNormalAttr},
        {"alt_attr", cell::kAltAttr},
        {"screen_buffer_segment", cell::kScreenBufferSegment},
        {"new_file_template", cell::kNewFileTemplate},
        {"title_screen", cell::kTitleScreen},
        {"module_data_start", cell::kModuleDataStart},
        {"module_data_end", cell::kDataEndMarker},
        {"module_code_start", code::kModuleCodeStart},
        {"module_code_end", code::kCodeEndMarker},
        {"ERR_DISK_FULL", ERR_DISK_FULL},
        {"ERR_WRITE_FAILED", ERR_WRITE_FAILED},
        {"ERR_BAD_OPCODE", ERR_BAD_OPCODE},
        {"ERR_BAD_NUMBER", ERR_BAD_NUMBER},
        {"ERR_BAD_ITEM", ERR_BAD_ITEM},
        {"ERR_DIVIDE_BY_ZERO", ERR_DIVIDE_BY_ZERO},
        {"ERR_EMPTY_VARIABLE", ERR_EMPTY_VARIABLE},
        {"ERR_LENGTH_RANGE", ERR_LENGTH_RANGE},
        {"ERR_FILE_NOT_OPEN", ERR_FILE_NOT_OPEN},
        {"ERR_BAD_OPERAND", ERR_BAD_OPERAND},
        {"ERR_NOT_RANDOM_FILE", ERR_NOT_RANDOM_FILE},
        {"ERR_TAB_BACKWARD", ERR_TAB_BACKWARD},
        {"ERR_BAD_MODULE_NAME", ERR_BAD_MODULE_NAME},
        {"ERR_INDEX_READ", ERR_INDEX_READ},
        {"ERR_KEY_LENGTH", ERR_KEY_LENGTH},
        {"ERR_RANDOM_DATA_FILE", ERR_RANDOM_DATA_FILE},
        {"ERR_DATA_READ", ERR_DATA_READ},
        {"ERR_INDEX_UPDATE", ERR_INDEX_UPDATE},
        {"ERR_FILE_MODE", ERR_FILE_MODE},
        {"ERR_TAB_IN_INPUT", ERR_TAB_IN_INPUT},
        {"ERR_EMPTY_LIST", ERR_EMPTY_LIST},
        {"ERR_INPUT_LOCKED", ERR_INPUT_LOCKED},
        {"ERR_BREAK", ERR_BREAK},
        {"ERR_TOO_MANY_FILES", ERR_TOO_MANY_FILES},
        {"ERR_FILE_REQUEST", ERR_FILE_REQUEST},
        {"ERR_END_OF_FILE", ERR_END_OF_FILE},
        {"ERR_FILE_NOT_FOUND", ERR_FILE_NOT_FOUND},
        {"ERR_NOT_REGISTERED", ERR_NOT_REGISTERED},
    };
    // Compares the whole maps, so a name present on one side only fails just like a differing
    // value. A new hexadecimal definition in the include therefore needs its entry in the table
    // above, and a removed one must leave it.
    EXPECT_EQ(defined, runtime);
}

}  // namespace
}  // namespace korvante::testing
