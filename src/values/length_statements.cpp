#include "values/length_statements.h"

#include "core/errors.h"
#include "values/register_table.h"
#include "values/var_descriptor.h"

namespace korvante::values {

namespace {
constexpr uint8_t kLiteralMarker = 0x0F;
}

// The variable is not resolved: these statements work on the descriptor alone, so an
// empty variable is fine here and no screen refresh is asked for.
core::ServiceResult length_statement(core::OperandStream& operands, core::Runtime& rt) {
    VarDescriptor var(rt, operands.word());
    const uint8_t register_byte = operands.byte();

    if ((register_byte & 0x0F) == kLiteralMarker) {
        var.set_length(operands.byte());
    } else if (rt.current_opcode() == SET_LENGTH) {
        const uint16_t value = register_value(rt, register_byte);
        if (value > 0xFF) core::raise_error(core::ERR_LENGTH_RANGE);
        var.set_length(uint8_t(value));
    } else {
        set_register(rt, register_byte, var.length());
    }
    return core::ServiceResult::with_flags();
}

}  // namespace korvante::values
