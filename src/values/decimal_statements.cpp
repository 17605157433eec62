#include "values/decimal_statements.h"

#include <algorithm>

#include "kernel/errors.h"
#include "machine/cpu.h"
#include "values/decimal_operations.h"
#include "values/value_state.h"

namespace korvante::values {

namespace {

uint16_t segment_of(const OperandRecord& record) {
    return record.in_code ? kernel::seg::kCode : kernel::seg::kData;
}

// An operand's bytes, copied out of emulated memory. A text longer than any number is
// not read: the statement refuses it.
void load(const kernel::Runtime& rt, const OperandRecord& record, DecimalOperand& operand) {
    operand.length = record.length;
    operand.declared_decimals = record.decimals;
    const std::size_t n = std::min<std::size_t>(record.length, kMaxNumberLength);
    rt.memory.read_block(segment_of(record), record.address, {operand.text.data(), n});
}

void store(kernel::Runtime& rt, const OperandRecord& record, DecimalOperand& operand) {
    rt.memory.write_block(segment_of(record), record.address, operand.bytes());
}

kernel::ServiceResult decimal_statement(kernel::Runtime& rt, DecimalOperation operation) {
    ValueState& state = value_state(rt);
    DecimalOperand first;
    DecimalOperand second;
    load(rt, state.operand1, first);
    load(rt, state.operand2, second);

    const uint8_t separator = rt.data8(kernel::cell::kDecimalSeparator);
    const DecimalOutcome outcome =
        perform_decimal_operation(operation, first, second, separator, state.digit_registers);
    if (outcome.failure == DecimalFailure::BadNumber) kernel::raise_error(kernel::ERR_BAD_NUMBER);
    if (outcome.failure == DecimalFailure::DivideByZero)
        kernel::raise_error(kernel::ERR_DIVIDE_BY_ZERO);

    // A literal is part of the module's code and keeps its bytes. The second operand is
    // written before the first, so that where the two share bytes the result wins.
    state.operand1.sign = first.number.sign;
    state.operand2.sign = second.number.sign;
    if (!state.operand2.in_code) store(rt, state.operand2, second);
    if (operation == DecimalOperation::Compare)
        std::copy(first.text.begin(), first.text.end(), state.number_scratch.begin());
    else
        store(rt, state.operand1, first);
    return kernel::ServiceResult::with_flags(decimal_status_flags(outcome.status));
}

}  // namespace

kernel::ServiceResult num_move(kernel::OperandStream&, kernel::Runtime& rt) {
    return decimal_statement(rt, DecimalOperation::Move);
}
kernel::ServiceResult num_add(kernel::OperandStream&, kernel::Runtime& rt) {
    return decimal_statement(rt, DecimalOperation::Add);
}
kernel::ServiceResult num_sub(kernel::OperandStream&, kernel::Runtime& rt) {
    return decimal_statement(rt, DecimalOperation::Subtract);
}
kernel::ServiceResult num_compare(kernel::OperandStream&, kernel::Runtime& rt) {
    return decimal_statement(rt, DecimalOperation::Compare);
}
kernel::ServiceResult num_mul(kernel::OperandStream&, kernel::Runtime& rt) {
    return decimal_statement(rt, DecimalOperation::Multiply);
}
kernel::ServiceResult num_div(kernel::OperandStream&, kernel::Runtime& rt) {
    return decimal_statement(rt, DecimalOperation::Divide);
}

// The verdict on a copy in number_scratch; the variable is not touched and nothing is
// raised.
kernel::ServiceResult num_check(kernel::OperandStream&, kernel::Runtime& rt) {
    ValueState& state = value_state(rt);
    const OperandRecord& record = state.operand1;
    bool valid = false;
    if (record.length <= kMaxNumberLength) {
        std::span<uint8_t> copy(state.number_scratch.data(), record.length);
        rt.memory.read_block(kernel::seg::kData, record.address, copy);
        NumericOperand number;
        number.decimals = record.decimals;
        valid = parse_number_text(copy, rt.data8(kernel::cell::kDecimalSeparator), number);
    }
    namespace f = machine::flags;
    return kernel::ServiceResult::with_flags(valid ? f::ZF : uint16_t(f::CF | f::SF));
}

}  // namespace korvante::values
