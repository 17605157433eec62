#pragma once
// Decodes one service statement, INT 64h with its opcode and operands, into the syntax of
// the module macro package: DISPLAY at(5, 3), "Name:", var(2000h).

#include <cstdint>
#include <string>
#include <vector>

#include "module_view/disassembler.h"

namespace korvante::inspect {

// One operand of a record list (the fields of a read, the items of a write): a variable,
// a count that moves to a column, or a quoted literal.
struct RecordOperand {
    enum class Kind : uint8_t { Variable, Count, Literal };
    Kind kind = Kind::Variable;
    uint16_t descriptor = 0;       // Variable
    uint8_t index_register = 0;    // Variable and Count: the register of the low nibble, 0 none
    uint16_t number = 0;           // Count
    std::vector<uint8_t> literal;  // Literal
};

struct Statement {
    uint16_t offset = 0;   // of the INT 64h
    uint16_t length = 0;   // INT 64h, the opcode and every operand byte the run-time reads
    uint8_t opcode = 0;
    std::string text;
    bool continues = true;               // control goes on after the operands
    std::vector<uint16_t> code_targets;  // jump tables, trap handlers, error addresses
    std::vector<uint16_t> descriptors;   // VarDescriptor addresses named
    std::vector<uint16_t> file_blocks;   // FileControlBlock addresses named
    std::vector<std::string> notes;      // what the run-time will refuse, and why
    std::vector<RecordOperand> record_operands;  // of a record list, in their order
};

// Whether the bytes at an offset are a service call (INT 64h).
bool is_service_call(const CodeBytes& code, uint16_t offset);

// Decodes the service call at offset (which is_service_call accepted).
Statement decode_statement(const CodeBytes& code, uint16_t offset);

// A text in the quoting of the macro package: "...", '...' or `...` with escapes.
std::string quoted(const std::vector<uint8_t>& text);

}  // namespace korvante::inspect
