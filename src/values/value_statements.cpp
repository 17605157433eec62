#include "values/value_statements.h"

#include "kernel/errors.h"
#include "values/decimal_statements.h"
#include "values/number_text.h"
#include "values/operand_resolver.h"
#include "values/value_opcodes.h"
#include "values/value_state.h"

namespace korvante::values {

namespace {

constexpr uint8_t kLiteralMarker = 0x0F;

OperandRecord record_of(const ResolvedOperand& r) {
    OperandRecord rec;
    rec.address = r.address;
    rec.length = r.length;
    rec.decimals = r.decimals;
    rec.type_flags = r.type_flags;
    rec.sign = kPositiveSign;
    rec.in_code = false;
    return rec;
}

// Operand 2 written inline: a length byte and the text. The module resumes after it.
OperandRecord read_literal(kernel::OperandStream& operands) {
    OperandRecord rec;
    rec.length = operands.byte();
    rec.address = operands.cursor();
    rec.decimals = kDecimalsFromText;
    rec.type_flags = 0;
    rec.sign = kPositiveSign;
    rec.in_code = true;
    operands.skip(rec.length);
    return rec;
}

}  // namespace

kernel::ServiceResult value_statement(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint8_t opcode = rt.current_opcode();
    const ValueOpcode* row = find_value_opcode(opcode);

    const uint8_t operand_byte = operands.byte();
    const uint16_t descriptor1 = operands.word();
    const uint8_t index1 = uint8_t(operand_byte >> 4);
    const uint8_t index2 = uint8_t(operand_byte & 0x0F);

    const ResolvedOperand first = (row != nullptr && row->writes_operand1)
                                      ? resolve_write_target(rt, descriptor1, index1)
                                      : resolve_operand(rt, descriptor1, index1);
    ValueState& state = value_state(rt);
    state.operand1 = record_of(first);

    const bool two_operands = operand_count_of(opcode) == 2;
    if (two_operands) {
        if (index2 == kLiteralMarker) {
            state.operand2 = read_literal(operands);
        } else {
            const uint16_t descriptor2 = operands.word();
            state.operand2 = record_of(resolve_operand(rt, descriptor2, index2));
        }
    } else {
        state.parameter = index2;
    }

    if (row != nullptr) return row->handler(operands, rt);

    // An unlisted two-operand code reads its operands as numbers before it is turned
    // down, so a bad number shows as such. The check works on copies: a statement that
    // does nothing leaves its operands as they were.
    if (two_operands) {
        if (!holds_number(rt, state.operand1) || !holds_number(rt, state.operand2))
            kernel::raise_error(kernel::ERR_BAD_NUMBER);
    }
    kernel::raise_error(kernel::ERR_BAD_OPCODE);
}

}  // namespace korvante::values
