#include "values/value_opcodes.h"

#include <array>

namespace korvante::values {

namespace {

// Handlers join their rows as the statements are written.
constexpr std::array kValueOpcodes{
    ValueOpcode{0x01, "NUM_MOVE", 2, true, nullptr},
    ValueOpcode{0x04, "NUM_ADD", 2, true, nullptr},
    ValueOpcode{0x06, "NUM_SUB", 2, true, nullptr},
    ValueOpcode{0x07, "NUM_COMPARE", 2, false, nullptr},
    ValueOpcode{0x08, "NUM_MUL", 2, true, nullptr},
    ValueOpcode{0x0A, "NUM_DIV", 2, true, nullptr},
    ValueOpcode{0x60, "TEXT_MOVE", 2, true, nullptr},
    ValueOpcode{0x61, "TEXT_COMPARE", 2, false, nullptr},
    ValueOpcode{0x62, "TEXT_COMPARE_7BIT", 2, false, nullptr},
    ValueOpcode{0x63, "LIST_SEARCH", 2, false, nullptr},  // reads its register byte itself
    ValueOpcode{0x64, "COMPARE_BY_TYPE", 2, false, nullptr},
    ValueOpcode{0x70, "NUM_CHECK", 1, false, nullptr},
    ValueOpcode{0x71, "TEXT_MARK", 1, true, nullptr},
};

constexpr bool rows_are_consistent() {
    for (const ValueOpcode& row : kValueOpcodes)
        if (row.opcode >= 0x80 || row.opcode == 0x10 ||
            row.operands != operand_count_of(row.opcode))
            return false;
    return true;
}
static_assert(rows_are_consistent(), "a value opcode's operand count follows its bit 4");

// Opcode -> row, so that dispatch is one index.
constexpr std::array<int8_t, 0x80> build_index() {
    std::array<int8_t, 0x80> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < kValueOpcodes.size(); ++i)
        index[kValueOpcodes[i].opcode] = int8_t(i);
    return index;
}
constexpr auto kIndex = build_index();

}  // namespace

std::span<const ValueOpcode> value_opcode_table() { return kValueOpcodes; }

const ValueOpcode* find_value_opcode(uint8_t opcode) {
    if (opcode >= kIndex.size() || kIndex[opcode] < 0) return nullptr;
    return &kValueOpcodes[std::size_t(kIndex[opcode])];
}

}  // namespace korvante::values
