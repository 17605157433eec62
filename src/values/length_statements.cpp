#include "values/length_statements.h"

#include "kernel/errors.h"
#include "kernel/opcodes.h"
#include "values/register_table.h"
#include "values/var_descriptor.h"

namespace korvante::values {

namespace {
constexpr uint8_t kLiteralMarker = 0x0F;
}

// The variable is not resolved: these statements work on the descriptor alone, so an
// empty variable is fine here and no screen refresh is asked for.
kernel::ServiceResult length_statement(kernel::OperandStream& operands, kernel::Runtime& rt) {
    VarDescriptor var(rt, operands.word());
    const uint8_t register_byte = operands.byte();

    if ((register_byte & 0x0F) == kLiteralMarker) {
        var.set_length(operands.byte());
    } else if (rt.current_opcode() == kernel::SET_LENGTH) {
        const uint16_t value = register_value(rt, register_byte);
        if (value > 0xFF) kernel::raise_error(kernel::ERR_LENGTH_RANGE);
        var.set_length(uint8_t(value));
    } else {
        set_register(rt, register_byte, var.length());
    }
    return kernel::ServiceResult::with_flags();
}

}  // namespace korvante::values
