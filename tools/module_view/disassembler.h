#pragma once
// A table-driven 8086 disassembler for module code, in NASM's syntax. It decodes what the
// interpreter runs, the 8086's undocumented aliases included (60h-6Fh as the conditional
// jumps, 82h, C0h/C1h/C8h/C9h, D6h SALC, F1h, shifts with reg field 6, POP CS).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace korvante::inspect {

// Where control can go after an instruction.
enum class Flow : uint8_t {
    Next,         // the following instruction
    Branch,       // the target or the following instruction (conditional jumps, loops)
    Jump,         // the target only
    Call,         // the target, and the following instruction on return
    Return,       // back to a caller: nothing follows statically
    Stop,         // nothing follows that can be known: HLT, an indirect or far jump,
                  // an undefined opcode, an instruction cut off at the end of the code
};

struct Instruction {
    uint16_t offset = 0;
    uint8_t length = 0;   // bytes taken, prefixes included (at least 1)
    std::string text;     // "mov ax, [bx+si+04h]"
    Flow flow = Flow::Next;
    std::optional<uint16_t> target;  // near jump or call target in the same segment
    bool defined = true;  // false for bytes that are no 8086 instruction, or cut off
};

// Gives the code byte at an offset, or nothing where the module holds no byte.
using CodeBytes = std::function<std::optional<uint8_t>(uint16_t offset)>;

Instruction disassemble(const CodeBytes& code, uint16_t offset);

// NASM's form of a number: "0", "7", "0Ah", "1234h", "0FFFFh".
std::string hex_number(uint32_t value);

}  // namespace korvante::inspect
