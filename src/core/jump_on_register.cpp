/*
 * Picks a branch target from a table that follows the operand byte in the module's code.
 */
#include "core/jump_on_register.h"

#include "values/register_table.h"

namespace korvante::core {

kernel::ServiceResult jump_on_register(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint8_t operand = operands.byte();
    const uint8_t entries = uint8_t(operand & 0x0F);
    const int v = int8_t(values::register_ref(rt, uint8_t(operand >> 4)).low_byte);
    const uint16_t table = operands.cursor();
    operands.skip(uint16_t(2 * entries));
    if (v < 1 || v > entries) return kernel::ServiceResult::with_status(uint8_t(v));
    // Entries count from 1 and are two bytes each: operand 23h means register 2 and three entries,
    // and v = 2 reads the word at table + 2.
    const uint16_t target = rt.code16(uint16_t(table + 2 * (v - 1)));
    return kernel::ServiceResult::with_status(uint8_t(v - 1)).then_continue_at(target);
}

}  // namespace korvante::core
