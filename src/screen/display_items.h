#pragma once
// The item list of the display and entry statements: literals, positions, highlight,
// clears and variables, up to the end item 3Ah. Both statements share this interpreter;
// they differ only in what a variable item does.

#include <cstdint>

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"

namespace korvante::screen {

namespace item {
inline constexpr uint8_t kEnd = 0x3A;
inline constexpr uint8_t kClearScreen = 0x21;
inline constexpr uint8_t kClearLine = 0x24;
inline constexpr uint8_t kLiteral = 0x22;
inline constexpr uint8_t kPosition = 0x2A;
inline constexpr uint8_t kHighlight = 0x2B;
inline constexpr uint8_t kFirstVariable = 0x40;
inline constexpr uint8_t kLastVariable = 0x4F;
}  // namespace item

// A variable item: the descriptor and the index register (0 = none) from its low nibble,
// and where in the operands the item starts.
struct VariableItem {
    uint16_t descriptor;
    uint8_t index_register;
    uint16_t item_start;
};
inline constexpr uint16_t kVariableItemSize = 3;

// What a variable item does; a statement keeps what it needs in its own state. It may
// send the operands back to an earlier item, to take it again, and then returns true.
using VariableItemHandler = bool (*)(kernel::OperandStream& operands, kernel::Runtime& rt,
                                     const VariableItem& variable);

struct DisplayItemHandlers {
    VariableItemHandler variable;
    // Runs first for every item that is not a variable item, if given.
    void (*before_other_item)(kernel::Runtime& rt) = nullptr;
};

// Runs items until the end item; an undefined item byte raises ERR_BAD_ITEM, with the
// items before it already done.
void run_display_items(kernel::OperandStream& operands, kernel::Runtime& rt,
                       const DisplayItemHandlers& handlers);

// DISPLAY's variable item: the variable's bytes, unchanged, at screen_pos.
bool show_variable(kernel::OperandStream& operands, kernel::Runtime& rt,
                   const VariableItem& variable);

}  // namespace korvante::screen
