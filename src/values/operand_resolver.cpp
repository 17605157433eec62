#include "values/operand_resolver.h"

#include "core/errors.h"
#include "values/register_table.h"
#include "values/var_descriptor.h"

namespace korvante::values {

namespace {

constexpr uint8_t kPollKey = 0xC3;
constexpr uint8_t kFirstUncheckedOpcode = 0xE0;  // printer, clock, trap and file statements

// POLL_KEY and the statements from E0h on take empty variables: they fill them or only
// need their place, never their text.
bool accepts_empty_variable(uint8_t opcode) {
    return opcode == kPollKey || opcode >= kFirstUncheckedOpcode;
}

}  // namespace

ResolvedOperand resolve_operand(core::Runtime& rt, uint16_t descriptor, uint8_t index_register) {
    VarDescriptor var(rt, descriptor);
    const uint8_t flags = var.type_flags();
    const uint8_t length = var.length();
    if (length == 0 && !accepts_empty_variable(rt.current_opcode()))
        core::raise_error(core::ERR_EMPTY_VARIABLE);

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
        address = uint16_t(rt.screen.screen_base + 80 * row + column);
        if (rt.values.write_target_flag == 0xFF) rt.set_data8(core::cell::kScreenDirty, 0xFF);
    }

    const uint8_t decimals = uint8_t(flags & kDecimalsMask);
    return ResolvedOperand{address, length, flags, decimals, decimals == 0};
}

ResolvedOperand resolve_write_target(core::Runtime& rt, uint16_t descriptor,
                                     uint8_t index_register) {
    rt.values.write_target_flag = 0xFF;
    // The flag goes back to 00h whether or not the resolution raises, so that a trapped
    // error does not leave later reads marking the screen changed.
    struct Reset {
        core::Runtime& rt;
        ~Reset() { rt.values.write_target_flag = 0x00; }
    } reset{rt};
    return resolve_operand(rt, descriptor, index_register);
}

}  // namespace korvante::values
