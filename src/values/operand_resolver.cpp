#include "values/operand_resolver.h"

#include "kernel/errors.h"
#include "kernel/opcodes.h"
#include "values/register_table.h"
#include "values/value_state.h"
#include "values/var_descriptor.h"

namespace korvante::values {

namespace {

// The printer, clock, path slot, trap, exit and file statements.
constexpr uint8_t kFirstUncheckedOpcode = kernel::PRINT;

// POLL_KEY and the statements from E0h on take empty variables: they fill them or only
// need their place, never their text.
bool accepts_empty_variable(uint8_t opcode) {
    return opcode == kernel::POLL_KEY || opcode >= kFirstUncheckedOpcode;
}

}  // namespace

void resolve_operand_into(kernel::Runtime& rt, uint16_t descriptor, uint8_t index_register,
                          ResolvedOperand& resolved) {
    VarDescriptor var(rt, descriptor);
    const uint8_t flags = var.type_flags();
    const uint8_t length = var.length();
    if (length == 0 && !accepts_empty_variable(rt.current_opcode()))
        kernel::raise_error(kernel::ERR_EMPTY_VARIABLE);

    const uint8_t index = uint8_t(index_register & 0x0F);
    const uint16_t x = index == 0 ? 0 : register_value(rt, index);

    uint16_t address;
    if ((flags & DESC_SCREEN) == 0) {
        address = uint16_t(var.data_offset() + x);
    } else {
        uint8_t column = var.column();
        uint8_t row = var.row();
        if (index != 0) {
            // The register's low byte is the row, its high byte moves the column (a
            // byte, like the column it adds to).
            row = uint8_t(x);
            column = uint8_t(column + (x >> 8));
        }
        address = uint16_t(rt.shared.screen_base + kernel::kScreenColumns * row + column);
        if (value_state(rt).write_target_flag)
            rt.set_data8(kernel::cell::kScreenDirty, 0xFF);
    }

    resolved.address = address;
    resolved.length = length;
    resolved.type_flags = flags;
    resolved.decimals = uint8_t(flags & kDecimalsMask);
    resolved.decimals_zero = resolved.decimals == 0;
}

void resolve_write_target_into(kernel::Runtime& rt, uint16_t descriptor, uint8_t index_register,
                               ResolvedOperand& resolved) {
    value_state(rt).write_target_flag = true;
    // The flag is cleared again whether or not the resolution raises, so that a trapped
    // error does not leave later reads marking the screen changed.
    struct Reset {
        kernel::Runtime& rt;
        ~Reset() { value_state(rt).write_target_flag = false; }
    } reset{rt};
    resolve_operand_into(rt, descriptor, index_register, resolved);
}

}  // namespace korvante::values
