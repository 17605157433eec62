// The inspector's 8086 disassembler: NASM's own encoding of a listing decodes back to it,
// and the 8086's aliases, undefined forms and control flow come out as the interpreter
// runs them.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "module_view/disassembler.h"
#include "tools/built_modules.h"

namespace korvante::inspect {
namespace {

using korvante::testing::kBuiltModules;
using korvante::testing::read_bytes;

// The returned function holds the vector by reference, so the vector must outlive it. The index
// wraps to 16 bits, which puts addresses below the origin out of range too: 3FFFh with origin
// 4000h gives FFFFh.
CodeBytes bytes_at(const std::vector<uint8_t>& bytes, uint16_t origin) {
    return [&bytes, origin](uint16_t at) -> std::optional<uint8_t> {
        const uint16_t i = uint16_t(at - origin);
        if (i >= bytes.size()) return std::nullopt;
        return bytes[i];
    };
}

TEST(Disassembler, DecodesWhatNasmAssembledFromEachLine) {
    KORVANTE_NEED_BUILT_MODULES();
    const auto binary = read_bytes(kBuiltModules / "instructions.bin");
    std::ifstream source(std::string(KORVANTE_SOURCE_DIR) + "/tests/tools/modules/instructions.asm");
    ASSERT_TRUE(source);
    std::vector<std::string> lines;
    for (std::string line; std::getline(source, line);) {
        // Labels, directives and comments must start elsewhere than two blanks in, or they would
        // be taken for instructions.
        if (line.rfind("  ", 0) != 0) continue;  // instructions are indented
        // The disassembler writes a short jump without the size word, as in "jmp 4000h" for EB FE,
        // so the word is taken out of the source line as well.
        line = std::regex_replace(line.substr(2), std::regex(" short"), "");
        lines.push_back(line);
    }
    // With no lines the loop below would check nothing.
    ASSERT_FALSE(lines.empty());

    const auto code = bytes_at(binary, 0x4000);
    uint16_t at = 0x4000;
    for (const std::string& line : lines) {
        const Instruction in = disassemble(code, at);
        EXPECT_EQ(in.text, line) << "at " << hex_number(at);
        // A length of 0 would leave the address where it is and compare every later line with the
        // same bytes.
        ASSERT_GT(in.length, 0);
        at = uint16_t(at + in.length);
    }
    EXPECT_EQ(at, 0x4000 + binary.size()) << "every byte belongs to one line";
}

// A target of -1 stands for no target; no 16-bit address can equal it.
struct Case {
    std::vector<uint8_t> bytes;
    const char* text;
    uint8_t length;
    Flow flow;
    int target = -1;
};

// Placed at 4000h.
const Case kCases[] = {
    // Aliases the 8086 runs.
    {{0x0F}, "pop cs", 1, Flow::Next},
    {{0x62, 0x05}, "jb 4007h", 2, Flow::Branch, 0x4007},
    {{0x82, 0xC0, 0x05}, "add al, 5", 3, Flow::Next},
    {{0xC0, 0x04, 0x00}, "ret 4", 3, Flow::Return},
    {{0xC9}, "retf", 1, Flow::Return},
    {{0xD6}, "salc", 1, Flow::Next},
    {{0xF1, 0x90}, "lock nop", 2, Flow::Next},
    {{0xD1, 0xF0}, "setmo ax, 1", 2, Flow::Next},
    {{0xF6, 0xC8, 0x07}, "test al, 7", 3, Flow::Next},
    {{0xFF, 0xF8}, "push ax", 2, Flow::Next},
    {{0x8C, 0xF8}, "mov ax, ds", 2, Flow::Next},
    {{0xD8, 0x07}, "esc 0, [bx]", 2, Flow::Next},
    {{0x26, 0x90}, "es nop", 2, Flow::Next},
    // Control flow.
    {{0xEB, 0xFE}, "jmp 4000h", 2, Flow::Jump, 0x4000},
    {{0xE8, 0xFD, 0x1F}, "call 6000h", 3, Flow::Call, 0x6000},
    {{0xE3, 0x80}, "jcxz 3F82h", 2, Flow::Branch, 0x3F82},
    {{0xFF, 0x27}, "jmp word [bx]", 2, Flow::Stop},
    {{0xEA, 0x00, 0x01, 0x00, 0xF0}, "jmp 0F000h:100h", 5, Flow::Stop},
    {{0xF4}, "hlt", 1, Flow::Stop},
    {{0xCF}, "iret", 1, Flow::Return},
    // No instruction: the walk stops there.
    {{0x8F, 0xC8}, "(no 8086 instruction)", 2, Flow::Stop},
    {{0xFE, 0xF8}, "(no 8086 instruction)", 2, Flow::Stop},
    {{0x8D, 0xC0}, "(no 8086 instruction)", 2, Flow::Stop},
    {{0xFF, 0xD8}, "(no 8086 instruction)", 2, Flow::Stop},  // far call through a register
    {std::vector<uint8_t>(16, 0x2E), "(no 8086 instruction)", 16, Flow::Stop},
    {{0xB8, 0x34}, "(cut off by the end of the code block)", 2, Flow::Stop},
    {{0x26}, "(cut off by the end of the code block)", 1, Flow::Stop},
};

// Each case is decoded alone, so the end of its bytes is the end of the code.
TEST(Disassembler, AliasesUndefinedFormsAndFlow) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const Instruction in = disassemble(bytes_at(c.bytes, 0x4000), 0x4000);
        EXPECT_EQ(in.text, c.text);
        EXPECT_EQ(in.length, c.length);
        EXPECT_EQ(in.flow, c.flow);
        // Targets are absolute addresses. For E3 80 at 4000h the next instruction is at 4002h, and
        // the displacement of -128 gives 3F82h.
        EXPECT_EQ(in.target ? int(*in.target) : -1, c.target);
    }
}

// A number that would begin with a letter gets a leading zero, since NASM would otherwise read it
// as a name. Values below ten carry no suffix.
TEST(Disassembler, NumbersInNasmForm) {
    EXPECT_EQ(hex_number(0), "0");
    EXPECT_EQ(hex_number(9), "9");
    EXPECT_EQ(hex_number(10), "0Ah");
    EXPECT_EQ(hex_number(0x1234), "1234h");
    EXPECT_EQ(hex_number(0xFFFF), "0FFFFh");
}

}  // namespace
}  // namespace korvante::inspect
