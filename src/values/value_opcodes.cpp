/*
 * Lists the value statements with their handlers and finds the row for an opcode. The rows are
 * written by hand; a check at compile time holds them to the opcode rules, and an index built from
 * them turns lookup into a single array access. A new statement needs only a new row.
 */
#include "values/value_opcodes.h"

#include <array>

#include "kernel/opcodes.h"
#include "values/decimal_statements.h"
#include "values/text_statements.h"

namespace korvante::values {

namespace {

// The third column decides how operand 1 is resolved: true lets a screen variable mark the screen
// changed, so it belongs to handlers that write the operand.
constexpr std::array kValueOpcodes{
    ValueOpcode{kernel::NUM_MOVE, 2, true, num_move},
    ValueOpcode{kernel::NUM_ADD, 2, true, num_add},
    ValueOpcode{kernel::NUM_SUB, 2, true, num_sub},
    ValueOpcode{kernel::NUM_COMPARE, 2, false, num_compare},
    ValueOpcode{kernel::NUM_MUL, 2, true, num_mul},
    ValueOpcode{kernel::NUM_DIV, 2, true, num_div},
    ValueOpcode{kernel::TEXT_MOVE, 2, true, text_move},
    ValueOpcode{kernel::TEXT_COMPARE, 2, false, text_compare},
    ValueOpcode{kernel::TEXT_COMPARE_7BIT, 2, false, text_compare_7bit},
    ValueOpcode{kernel::LIST_SEARCH, 2, false, list_search},  // reads its register byte itself
    ValueOpcode{kernel::COMPARE_BY_TYPE, 2, false, compare_by_type},
    ValueOpcode{kernel::NUM_CHECK, 1, false, num_check},
    ValueOpcode{kernel::TEXT_MARK, 1, true, text_mark},
};

constexpr bool rows_are_consistent() {
    for (const ValueOpcode& row : kValueOpcodes)
        if (row.opcode >= 0x80 || row.opcode == kernel::JUMP_ON_REGISTER ||
            row.operands != operand_count_of(row.opcode))
            return false;
    return true;
}
static_assert(rows_are_consistent(), "a value opcode's operand count follows its bit 4");

// Opcode -> row, so that dispatch is one index.
constexpr std::array<int8_t, 0x80> build_index() {
    std::array<int8_t, 0x80> index{};
    // Row 0 is a real row, so an empty slot needs a value of its own.
    index.fill(-1);
    for (std::size_t i = 0; i < kValueOpcodes.size(); ++i)
        index[kValueOpcodes[i].opcode] = int8_t(i);
    return index;
}
constexpr auto kIndex = build_index();

}  // namespace

std::span<const ValueOpcode> value_opcode_table() { return kValueOpcodes; }

const ValueOpcode* find_value_opcode(uint8_t opcode) {
    // The range test must come first: the index has 128 slots, and an opcode from 80h on would
    // read past it.
    if (opcode >= kIndex.size() || kIndex[opcode] < 0) return nullptr;
    return &kValueOpcodes[std::size_t(kIndex[opcode])];
}

}  // namespace korvante::values
