#include "module_view/disassembler.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace korvante::inspect {

namespace {

// How the bytes after an opcode are laid out and written.
enum class Form : uint8_t {
    None,                   // "nop"
    EbGb, EvGv, GbEb, GvEv, // ModR/M: r/m and register, either way round
    AlIb, AxIw,             // accumulator and an immediate
    SegReg,                 // push / pop of the segment register in bits 3-4
    Reg16,                  // inc, dec, push, pop of the register in bits 0-2
    XchgAx,                 // xchg ax, r16
    Jb, Jw,                 // relative jump or call
    FarPtr,                 // call / jmp segment:offset
    Ib, Iw,                 // int n; ret n
    Reg8Ib, Reg16Iw,        // mov r, immediate
    Group1Ib, Group1Iw, Group1Is,  // 80h-83h: the operation in the reg field
    EwSw, SwEw,             // mov to and from a segment register
    GwM, GwMp,              // lea; les and lds
    PopEw,                  // 8Fh
    AlMem, AxMem, MemAl, MemAx,  // mov with a direct address
    String,                 // movsb ... scasw, with their prefixes
    MovEbIb, MovEwIw,       // C6h, C7h
    ShiftEb1, ShiftEw1, ShiftEbCl, ShiftEwCl,
    Group3b, Group3w,       // F6h, F7h
    Group4,                 // FEh
    Group5,                 // FFh
    Esc,                    // D8h-DFh: coprocessor escape
    AamAad,                 // D4h, D5h with their base byte
    InAlIb, InAxIb, OutIbAl, OutIbAx, InAlDx, InAxDx, OutDxAl, OutDxAx,
    Prefix,                 // segment override, lock, rep
};

// A null mnemonic marks a group opcode, whose name comes from the reg field of its ModR/M byte.
// The flow belongs to the opcode as a whole; the indirect jumps in Group5 set their own while
// decoding.
struct OpcodeRow {
    const char* mnemonic;
    Form form;
    Flow flow = Flow::Next;
};

// Indexed by the low four bits of the opcode: 74h picks je and 75h picks jne.
constexpr const char* kJcc[16] = {"jo", "jno", "jb",  "jae", "je", "jne", "jbe", "ja",
                                  "js", "jns", "jp",  "jnp", "jl", "jge", "jle", "jg"};

constexpr std::array<OpcodeRow, 256> build_opcode_table() {
    std::array<OpcodeRow, 256> t{};  // every row is filled below
    // 00h-3Fh: eight arithmetic operations in six forms each, with pushes, pops,
    // prefixes and decimal adjusts in between.
    constexpr const char* kArith[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
    constexpr Form kArithForms[6] = {Form::EbGb, Form::EvGv, Form::GbEb,
                                     Form::GvEv, Form::AlIb, Form::AxIw};
    for (std::size_t op = 0; op < 8; ++op)
        for (std::size_t f = 0; f < 6; ++f) t[op * 8 + f] = {kArith[op], kArithForms[f]};
    t[0x06] = {"push", Form::SegReg}; t[0x07] = {"pop", Form::SegReg};
    t[0x0E] = {"push", Form::SegReg}; t[0x0F] = {"pop", Form::SegReg};
    t[0x16] = {"push", Form::SegReg}; t[0x17] = {"pop", Form::SegReg};
    t[0x1E] = {"push", Form::SegReg}; t[0x1F] = {"pop", Form::SegReg};
    t[0x26] = {"es", Form::Prefix}; t[0x2E] = {"cs", Form::Prefix};
    t[0x36] = {"ss", Form::Prefix}; t[0x3E] = {"ds", Form::Prefix};
    t[0x27] = {"daa", Form::None}; t[0x2F] = {"das", Form::None};
    t[0x37] = {"aaa", Form::None}; t[0x3F] = {"aas", Form::None};
    for (std::size_t r = 0; r < 8; ++r) {
        t[0x40 + r] = {"inc", Form::Reg16};
        t[0x48 + r] = {"dec", Form::Reg16};
        t[0x50 + r] = {"push", Form::Reg16};
        t[0x58 + r] = {"pop", Form::Reg16};
        t[0x90 + r] = {"xchg", Form::XchgAx};
        t[0xB0 + r] = {"mov", Form::Reg8Ib};
        t[0xB8 + r] = {"mov", Form::Reg16Iw};
    }
    t[0x90] = {"nop", Form::None};
    for (std::size_t c = 0; c < 16; ++c) {
        t[0x70 + c] = {kJcc[c], Form::Jb, Flow::Branch};
        t[0x60 + c] = {kJcc[c], Form::Jb, Flow::Branch};  // the 8086 decodes 6xh as 7xh
    }
    t[0x80] = {nullptr, Form::Group1Ib}; t[0x81] = {nullptr, Form::Group1Iw};
    t[0x82] = {nullptr, Form::Group1Ib}; t[0x83] = {nullptr, Form::Group1Is};
    t[0x84] = {"test", Form::EbGb}; t[0x85] = {"test", Form::EvGv};
    t[0x86] = {"xchg", Form::EbGb}; t[0x87] = {"xchg", Form::EvGv};
    t[0x88] = {"mov", Form::EbGb}; t[0x89] = {"mov", Form::EvGv};
    t[0x8A] = {"mov", Form::GbEb}; t[0x8B] = {"mov", Form::GvEv};
    t[0x8C] = {"mov", Form::EwSw}; t[0x8D] = {"lea", Form::GwM};
    t[0x8E] = {"mov", Form::SwEw}; t[0x8F] = {"pop", Form::PopEw};
    t[0x98] = {"cbw", Form::None}; t[0x99] = {"cwd", Form::None};
    t[0x9A] = {"call", Form::FarPtr}; t[0x9B] = {"wait", Form::None};
    t[0x9C] = {"pushf", Form::None}; t[0x9D] = {"popf", Form::None};
    t[0x9E] = {"sahf", Form::None}; t[0x9F] = {"lahf", Form::None};
    t[0xA0] = {"mov", Form::AlMem}; t[0xA1] = {"mov", Form::AxMem};
    t[0xA2] = {"mov", Form::MemAl}; t[0xA3] = {"mov", Form::MemAx};
    t[0xA4] = {"movsb", Form::String}; t[0xA5] = {"movsw", Form::String};
    t[0xA6] = {"cmpsb", Form::String}; t[0xA7] = {"cmpsw", Form::String};
    t[0xA8] = {"test", Form::AlIb}; t[0xA9] = {"test", Form::AxIw};
    t[0xAA] = {"stosb", Form::String}; t[0xAB] = {"stosw", Form::String};
    t[0xAC] = {"lodsb", Form::String}; t[0xAD] = {"lodsw", Form::String};
    t[0xAE] = {"scasb", Form::String}; t[0xAF] = {"scasw", Form::String};
    t[0xC0] = {"ret", Form::Iw, Flow::Return}; t[0xC1] = {"ret", Form::None, Flow::Return};
    t[0xC2] = {"ret", Form::Iw, Flow::Return}; t[0xC3] = {"ret", Form::None, Flow::Return};
    t[0xC4] = {"les", Form::GwMp}; t[0xC5] = {"lds", Form::GwMp};
    t[0xC6] = {"mov", Form::MovEbIb}; t[0xC7] = {"mov", Form::MovEwIw};
    t[0xC8] = {"retf", Form::Iw, Flow::Return}; t[0xC9] = {"retf", Form::None, Flow::Return};
    t[0xCA] = {"retf", Form::Iw, Flow::Return}; t[0xCB] = {"retf", Form::None, Flow::Return};
    t[0xCC] = {"int3", Form::None}; t[0xCD] = {"int", Form::Ib};
    t[0xCE] = {"into", Form::None}; t[0xCF] = {"iret", Form::None, Flow::Return};
    t[0xD0] = {nullptr, Form::ShiftEb1}; t[0xD1] = {nullptr, Form::ShiftEw1};
    t[0xD2] = {nullptr, Form::ShiftEbCl}; t[0xD3] = {nullptr, Form::ShiftEwCl};
    t[0xD4] = {"aam", Form::AamAad}; t[0xD5] = {"aad", Form::AamAad};
    t[0xD6] = {"salc", Form::None}; t[0xD7] = {"xlatb", Form::None};
    for (std::size_t e = 0; e < 8; ++e) t[0xD8 + e] = {"esc", Form::Esc};
    t[0xE0] = {"loopne", Form::Jb, Flow::Branch}; t[0xE1] = {"loope", Form::Jb, Flow::Branch};
    t[0xE2] = {"loop", Form::Jb, Flow::Branch}; t[0xE3] = {"jcxz", Form::Jb, Flow::Branch};
    t[0xE4] = {"in", Form::InAlIb}; t[0xE5] = {"in", Form::InAxIb};
    t[0xE6] = {"out", Form::OutIbAl}; t[0xE7] = {"out", Form::OutIbAx};
    t[0xE8] = {"call", Form::Jw, Flow::Call}; t[0xE9] = {"jmp", Form::Jw, Flow::Jump};
    t[0xEA] = {"jmp", Form::FarPtr, Flow::Stop}; t[0xEB] = {"jmp", Form::Jb, Flow::Jump};
    t[0xEC] = {"in", Form::InAlDx}; t[0xED] = {"in", Form::InAxDx};
    t[0xEE] = {"out", Form::OutDxAl}; t[0xEF] = {"out", Form::OutDxAx};
    t[0xF0] = {"lock", Form::Prefix}; t[0xF1] = {"lock", Form::Prefix};
    t[0xF2] = {"repne", Form::Prefix}; t[0xF3] = {"rep", Form::Prefix};
    t[0xF4] = {"hlt", Form::None, Flow::Stop}; t[0xF5] = {"cmc", Form::None};
    t[0xF6] = {nullptr, Form::Group3b}; t[0xF7] = {nullptr, Form::Group3w};
    t[0xF8] = {"clc", Form::None}; t[0xF9] = {"stc", Form::None};
    t[0xFA] = {"cli", Form::None}; t[0xFB] = {"sti", Form::None};
    t[0xFC] = {"cld", Form::None}; t[0xFD] = {"std", Form::None};
    t[0xFE] = {nullptr, Form::Group4}; t[0xFF] = {nullptr, Form::Group5};
    return t;
}

constexpr std::array<OpcodeRow, 256> kOpcodes = build_opcode_table();

// Indexed by the reg field, in the same order as the arithmetic opcodes at the start of the table.
constexpr const char* kGroup1[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
// Reg field 6 is the undocumented SETMO, which sets every bit of the operand.
constexpr const char* kShifts[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "setmo", "sar"};
// Reg field 1 is an alias of TEST.
constexpr const char* kGroup3[8] = {"test", "test", "not", "neg", "mul", "imul", "div", "idiv"};

// Indexed by register number. In byte instructions the numbers 4 to 7 mean the high halves ah to
// bh, while in word instructions they mean sp to di.
constexpr const char* kReg8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr const char* kReg16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
// The 8086 decodes two bits of a segment register number.
constexpr const char* kSegReg[4] = {"es", "cs", "ss", "ds"};
// Indexed by the r/m field. Entry 6 applies only when a displacement follows, because mod 0 with
// r/m 6 means a direct address.
constexpr const char* kBase[8] = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};

// Reads the instruction's bytes; running past the module's bytes marks it cut off.
class Cursor {
public:
    Cursor(const CodeBytes& code, uint16_t start) : code_(code), at_(start) {}
    uint8_t byte() {
        // Once a read fails, all later ones give 0 and neither move nor count. Decoding can
        // therefore run to its end without tests of its own, and disassemble judges the failure
        // once.
        auto b = cut_off_ ? std::nullopt : code_(at_);
        if (!b) {
            cut_off_ = true;
            return 0;
        }
        // The offset wraps from FFFFh to 0, so the length is counted separately rather than taken
        // as a difference of offsets.
        at_ = uint16_t(at_ + 1);
        ++taken_;
        return *b;
    }
    uint16_t word() {
        // The low byte is read in its own statement because C++ does not fix the order of two
        // calls within one expression. The bytes 34h 12h give 1234h.
        const uint8_t low = byte();
        return uint16_t(low | byte() << 8);
    }
    uint16_t at() const { return at_; }
    unsigned taken() const { return taken_; }
    bool cut_off() const { return cut_off_; }

private:
    // Only a reference: the byte source must outlive the cursor.
    const CodeBytes& code_;
    uint16_t at_;
    unsigned taken_ = 0;
    bool cut_off_ = false;
};

std::string signed_hex(int value) {
    // The sign goes before the digits, so -1 is written as -1 and -16 as -10h.
    return value < 0 ? "-" + hex_number(uint32_t(-value)) : hex_number(uint32_t(value));
}

struct ModRm {
    uint8_t mod = 0, reg = 0, rm = 0;
    bool is_register() const { return mod == 3; }
};

ModRm read_modrm(Cursor& c) {
    // 46h splits into mod 1, reg 0 and r/m 6, which means bp with a byte displacement.
    const uint8_t b = c.byte();
    return ModRm{uint8_t(b >> 6), uint8_t((b >> 3) & 7), uint8_t(b & 7)};
}

// A memory operand: [segment:address], with its size keyword when asked for.
std::string memory_operand(const std::string& address, const std::string& segment,
                           const char* size) {
    std::string text;
    if (size) text.append(size).append(" ");
    text.append("[");
    if (!segment.empty()) text.append(segment).append(":");
    return text.append(address).append("]");
}

// The r/m operand: a register of the given width, or a memory operand.
std::string rm_operand(Cursor& c, const ModRm& m, bool word, const std::string& segment,
                       const char* size = nullptr) {
    // A register operand has no further bytes. A memory operand takes its displacement from the
    // cursor here, so callers must build this text before they read an immediate. The size keyword
    // is used for memory only, since a register name already tells the width.
    if (m.is_register()) return word ? kReg16[m.rm] : kReg8[m.rm];
    std::string address;
    // The one encoding without a base register: a plain 16-bit address follows.
    if (m.mod == 0 && m.rm == 6) {
        address = hex_number(c.word());
    } else {
        address = kBase[m.rm];
        if (m.mod == 1) {
            // The byte is signed, so FEh after bp gives [bp-2]. A zero displacement is left out of
            // the text, but its byte still counts towards the length.
            const int disp = int8_t(c.byte());
            if (disp != 0)
                address.append(disp < 0 ? "-" : "+").append(hex_number(uint32_t(disp < 0 ? -disp : disp)));
        } else if (m.mod == 2) {
            // Shown unsigned: FFFEh is written as +0FFFEh, which reaches the same address as -2
            // because offsets wrap at 16 bits.
            address.append("+").append(hex_number(c.word()));
        }
    }
    return memory_operand(address, segment, size);
}

// Used by the accumulator moves, where al or ax on the other side already tells the width, so no
// size keyword is asked for.
std::string direct_address(Cursor& c, const std::string& segment) {
    return memory_operand(hex_number(c.word()), segment, nullptr);
}

}  // namespace

std::string hex_number(uint32_t value) {
    // Below ten the digit is the same in decimal and hexadecimal, so no suffix is needed.
    if (value < 10) return std::to_string(value);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X", value);
    std::string text = digits;
    // A leading letter gets a zero in front so that the number cannot be taken for a name: 255
    // gives 0FFh, while 16 gives 10h.
    if (text[0] >= 'A') text = "0" + text;
    return text + "h";
}

Instruction disassemble(const CodeBytes& code, uint16_t offset) {
    Instruction in;
    in.offset = offset;
    Cursor c(code, offset);

    // Prefixes: a segment override applies to the memory operand, the others are written
    // before the mnemonic. The interpreter stops taking prefixes at fifteen.
    std::string segment, prefixes;
    uint8_t op = c.byte();
    // Each pass takes one prefix and reads the byte after it. If that byte is still a prefix after
    // fifteen passes, it stays in op and its row leads to the Form::Prefix case.
    for (int count = 0; kOpcodes[op].form == Form::Prefix && count < 15 && !c.cut_off(); ++count) {
        // From F0h up these are lock and the repeat prefixes, kept in the order found. Below that
        // are the four segment overrides, of which the last one wins.
        if (op >= 0xF0) {
            prefixes += std::string(kOpcodes[op].mnemonic) + " ";
        } else {
            segment = kOpcodes[op].mnemonic;
        }
        op = c.byte();
    }
    const OpcodeRow& row = kOpcodes[op];
    in.flow = row.flow;

    // The displacement counts from the end of the instruction, so it has to be read before at() is
    // asked. EBh FEh at 100h leaves the cursor at 102h, and adding -2 gives 100h, a jump to
    // itself. The cast wraps the sum at 16 bits.
    auto rel8 = [&] { const int8_t d = int8_t(c.byte()); return uint16_t(c.at() + d); };
    auto rel16 = [&] { const uint16_t d = c.word(); return uint16_t(c.at() + d); };
    const char* mnemonic = row.mnemonic;
    std::string operands;

    switch (row.form) {
    case Form::None:
        break;
    case Form::EbGb: case Form::EvGv: case Form::GbEb: case Form::GvEv: {
        const bool word = row.form == Form::EvGv || row.form == Form::GvEv;
        const ModRm m = read_modrm(c);
        const std::string rm = rm_operand(c, m, word, segment);
        const std::string reg = word ? kReg16[m.reg] : kReg8[m.reg];
        operands = (row.form == Form::EbGb || row.form == Form::EvGv) ? rm + ", " + reg
                                                                      : reg + ", " + rm;
        break;
    }
    case Form::AlIb: operands = "al, " + hex_number(c.byte()); break;
    case Form::AxIw: operands = "ax, " + hex_number(c.word()); break;
    // Bits 3 and 4 hold the register number: 0Eh gives 1, which is cs.
    case Form::SegReg: operands = kSegReg[(op >> 3) & 3]; break;
    case Form::Reg16: operands = kReg16[op & 7]; break;
    case Form::XchgAx: operands = std::string("ax, ") + kReg16[op & 7]; break;
    case Form::Jb: in.target = rel8(); operands = hex_number(*in.target); break;
    case Form::Jw: in.target = rel16(); operands = hex_number(*in.target); break;
    case Form::FarPtr: {
        const uint16_t off = c.word();
        const uint16_t seg = c.word();
        operands = hex_number(seg) + ":" + hex_number(off);
        break;
    }
    case Form::Ib: operands = hex_number(c.byte()); break;
    case Form::Iw: operands = hex_number(c.word()); break;
    case Form::Reg8Ib: operands = std::string(kReg8[op & 7]) + ", " + hex_number(c.byte()); break;
    case Form::Reg16Iw: operands = std::string(kReg16[op & 7]) + ", " + hex_number(c.word()); break;
    case Form::Group1Ib: case Form::Group1Iw: case Form::Group1Is: {
        const ModRm m = read_modrm(c);
        mnemonic = kGroup1[m.reg];
        const bool word = row.form != Form::Group1Ib;
        // Displacement bytes come before the immediate, so this must run first: 81h 46h 02h 34h
        // 12h reads as add word [bp+2], 1234h.
        const std::string rm = rm_operand(c, m, word, segment, word ? "word" : "byte");
        std::string imm;
        // The processor extends this byte to a word with its sign, and the text shows the signed
        // value: 83h C0h FFh is add ax, -1.
        if (row.form == Form::Group1Is) imm = signed_hex(int8_t(c.byte()));
        else imm = hex_number(word ? c.word() : c.byte());
        operands = rm + ", " + imm;
        break;
    }
    case Form::EwSw: case Form::SwEw: {
        const ModRm m = read_modrm(c);
        const std::string rm = rm_operand(c, m, true, segment);
        const std::string sreg = kSegReg[m.reg & 3];
        operands = row.form == Form::EwSw ? rm + ", " + sreg : sreg + ", " + rm;
        break;
    }
    case Form::GwM: case Form::GwMp: {
        const ModRm m = read_modrm(c);
        operands = std::string(kReg16[m.reg]) + ", " + rm_operand(c, m, true, segment);
        if (m.is_register()) in.defined = false;  // no register form exists
        break;
    }
    case Form::PopEw: {
        const ModRm m = read_modrm(c);
        operands = rm_operand(c, m, true, segment, "word");
        if (m.reg != 0) in.defined = false;
        break;
    }
    case Form::AlMem: operands = "al, " + direct_address(c, segment); break;
    case Form::AxMem: operands = "ax, " + direct_address(c, segment); break;
    case Form::MemAl: operands = direct_address(c, segment) + ", al"; break;
    case Form::MemAx: operands = direct_address(c, segment) + ", ax"; break;
    case Form::String: {
        // REPE / REPNE for the comparing instructions, REP for the others.
        const bool compares = op == 0xA6 || op == 0xA7 || op == 0xAE || op == 0xAF;
        // The table has one name for each repeat prefix, but its meaning depends on the
        // instruction: F3h A6h becomes repe cmpsb and F2h A4h becomes rep movsb. The space in the
        // search text keeps "rep " from matching inside repne.
        if (compares && prefixes.find("rep ") != std::string::npos)
            prefixes.replace(prefixes.find("rep "), 4, "repe ");
        if (!compares && prefixes.find("repne ") != std::string::npos)
            prefixes.replace(prefixes.find("repne "), 6, "rep ");
        // The operands of a string instruction are not written out, so the override goes in front.
        // The general rule for overrides at the end leaves this form out, or it would appear
        // twice.
        if (!segment.empty()) prefixes = segment + " " + prefixes;
        break;
    }
    case Form::MovEbIb: case Form::MovEwIw: {
        const bool word = row.form == Form::MovEwIw;
        const ModRm m = read_modrm(c);
        operands = rm_operand(c, m, word, segment, word ? "word" : "byte");  // reads first
        operands += ", " + hex_number(word ? c.word() : c.byte());
        break;
    }
    case Form::ShiftEb1: case Form::ShiftEw1: case Form::ShiftEbCl: case Form::ShiftEwCl: {
        const bool word = row.form == Form::ShiftEw1 || row.form == Form::ShiftEwCl;
        const ModRm m = read_modrm(c);
        mnemonic = kShifts[m.reg];
        // The opcode itself fixes the count as 1 or cl, so no immediate is read.
        operands = rm_operand(c, m, word, segment, word ? "word" : "byte") +
                   (row.form == Form::ShiftEb1 || row.form == Form::ShiftEw1 ? ", 1" : ", cl");
        break;
    }
    case Form::Group3b: case Form::Group3w: {
        const bool word = row.form == Form::Group3w;
        const ModRm m = read_modrm(c);
        mnemonic = kGroup3[m.reg];
        operands = rm_operand(c, m, word, segment, word ? "word" : "byte");
        // Only the two test entries have an immediate. Reading one for the others would make the
        // length too long: F7h D8h is neg ax and ends after two bytes.
        if (m.reg < 2) operands += ", " + hex_number(word ? c.word() : c.byte());
        break;
    }
    case Form::Group4: {
        const ModRm m = read_modrm(c);
        operands = rm_operand(c, m, false, segment, "byte");
        if (m.reg == 0) mnemonic = "inc";
        else if (m.reg == 1) mnemonic = "dec";
        else in.defined = false;  // FE with reg 2-7 is no 8086 instruction
        break;
    }
    case Form::Group5: {
        const ModRm m = read_modrm(c);
        switch (m.reg) {
        case 0: mnemonic = "inc"; operands = rm_operand(c, m, true, segment, "word"); break;
        case 1: mnemonic = "dec"; operands = rm_operand(c, m, true, segment, "word"); break;
        // The flow stays Next because control is expected back from the call. The address is known
        // only at run time, so no target is set.
        case 2: mnemonic = "call"; operands = rm_operand(c, m, true, segment, "word"); break;
        case 3:
            mnemonic = "call";
            operands = rm_operand(c, m, true, segment, "far");
            // A far pointer is an offset and a segment, four bytes in memory, so a register cannot
            // hold it.
            if (m.is_register()) in.defined = false;
            break;
        case 4:
            mnemonic = "jmp";
            operands = rm_operand(c, m, true, segment, "word");
            in.flow = Flow::Stop;  // the target is known only at run time
            break;
        case 5:
            mnemonic = "jmp";
            operands = rm_operand(c, m, true, segment, "far");
            in.flow = Flow::Stop;
            if (m.is_register()) in.defined = false;
            break;
        default:  // 6, and 7 as its alias
            mnemonic = "push";
            operands = rm_operand(c, m, true, segment, "word");
            break;
        }
        break;
    }
    case Form::Esc: {
        const ModRm m = read_modrm(c);
        // Joins the low three bits of the opcode and the reg field into one six-bit number: D9h
        // with reg 5 gives 1 * 8 + 5 = 13, written 0Dh.
        operands = hex_number(unsigned((op & 7) << 3 | m.reg)) + ", " +
                   rm_operand(c, m, true, segment);
        break;
    }
    case Form::AamAad: {
        const uint8_t base = c.byte();
        // Ten is the base that the bare mnemonic implies, so only another base is written; its
        // byte counts in either case.
        if (base != 10) operands = hex_number(base);
        break;
    }
    case Form::InAlIb: operands = "al, " + hex_number(c.byte()); break;
    case Form::InAxIb: operands = "ax, " + hex_number(c.byte()); break;
    case Form::OutIbAl: operands = hex_number(c.byte()) + ", al"; break;
    case Form::OutIbAx: operands = hex_number(c.byte()) + ", ax"; break;
    case Form::InAlDx: operands = "al, dx"; break;
    case Form::InAxDx: operands = "ax, dx"; break;
    case Form::OutDxAl: operands = "dx, al"; break;
    case Form::OutDxAx: operands = "dx, ax"; break;
    case Form::Prefix:  // fifteen prefixes and still no instruction
        mnemonic = nullptr;
        in.defined = false;
        break;
    }

    // At least 1 even when the very first byte could not be read, so a caller that steps by the
    // length always moves on.
    in.length = uint8_t(std::max(1u, c.taken()));  // a cut-off instruction ends with the block
    // Tested before the other outcomes, because the zeros that stand in for absent bytes could
    // otherwise decode into a plausible instruction.
    if (c.cut_off()) {
        in.defined = false;
        in.text = "(cut off by the end of the code block)";
    } else if (!in.defined || mnemonic == nullptr) {
        in.defined = false;
        in.text = "(no 8086 instruction)";
    } else {
        in.text = prefixes + mnemonic + (operands.empty() ? "" : " " + operands);
        // A segment override before an instruction without a memory operand still counts.
        if (!segment.empty() && in.text.find(segment + ":") == std::string::npos &&
            row.form != Form::String)
            in.text = segment + " " + in.text;
    }
    // Comes last because the row and the cases above may already have set a flow and a target. A
    // relative jump cut off before its displacement, for example, has a target computed from
    // zeros, which must not reach the caller.
    if (!in.defined) {
        in.flow = Flow::Stop;
        in.target.reset();
    }
    return in;
}

}  // namespace korvante::inspect
