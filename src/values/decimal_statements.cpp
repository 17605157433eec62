#include "values/decimal_statements.h"

#include <algorithm>
#include <array>

#include "kernel/errors.h"
#include "machine/cpu.h"
#include "values/decimal_operations.h"
#include "values/value_state.h"

namespace korvante::values {

namespace {

// An operand's text where the statement reads and writes it: in place in the memory
// array, or a copy when it wraps around its segment. A text longer than any number is
// not read beyond its 20th byte: the statement refuses it.
class OperandText {
public:
    OperandText(kernel::Runtime& rt, const OperandRecord& record)
        : rt_(rt), record_(record), segment_(record.segment()) {
        const std::size_t n = std::min<std::size_t>(record.length, kMaxNumberLength);
        in_memory_ = rt.memory.contiguous(segment_, record.address, n);
        if (in_memory_ == nullptr) rt.memory.read_block(segment_, record.address, {copy_.data(), n});
    }

    const uint8_t* bytes() const { return in_memory_ ? in_memory_ : copy_.data(); }

    void write(const DecimalOperand& operand, uint8_t separator) {
        if (in_memory_ != nullptr) {
            write_number_text(operand, in_memory_, separator);
            return;
        }
        write_number_text(operand, copy_.data(), separator);
        rt_.memory.write_block(segment_, record_.address, {copy_.data(), operand.length});
    }

private:
    kernel::Runtime& rt_;
    const OperandRecord& record_;
    uint16_t segment_;
    uint8_t* in_memory_;
    std::array<uint8_t, kMaxNumberLength> copy_;
};

DecimalOperand operand_of(const OperandRecord& record, const OperandText& text) {
    DecimalOperand operand;
    operand.text = text.bytes();
    operand.length = record.length;
    operand.declared_decimals = record.decimals;
    return operand;
}

kernel::ServiceResult decimal_statement(kernel::Runtime& rt, DecimalOperation operation) {
    ValueState& state = value_state(rt);
    OperandText text1(rt, state.operand1);
    OperandText text2(rt, state.operand2);
    DecimalOperand first = operand_of(state.operand1, text1);
    DecimalOperand second = operand_of(state.operand2, text2);

    const uint8_t separator = rt.data8(kernel::cell::kDecimalSeparator);
    const DecimalOutcome outcome =
        perform_decimal_operation(operation, first, second, separator, state.digit_registers);
    if (outcome.failure == DecimalFailure::BadNumber) kernel::raise_error(kernel::ERR_BAD_NUMBER);
    if (outcome.failure == DecimalFailure::DivideByZero)
        kernel::raise_error(kernel::ERR_DIVIDE_BY_ZERO);

    // Nothing was written before this point. A literal is part of the module's code and
    // keeps its bytes. The second operand is written before the first, so that where the
    // two share bytes the result wins; a comparison works on a copy in number_scratch.
    state.operand1.sign = first.number.sign;
    state.operand2.sign = second.number.sign;
    if (!state.operand2.in_code) text2.write(second, separator);
    if (operation == DecimalOperation::Compare) {
        std::copy_n(first.text, first.length, state.number_scratch.begin());
        write_number_text(first, state.number_scratch.data(), separator);
    } else {
        text1.write(first, separator);
    }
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

bool holds_number(kernel::Runtime& rt, const OperandRecord& operand) {
    if (operand.length > kMaxNumberLength) return false;
    std::array<uint8_t, kMaxNumberLength> copy;
    const std::span<uint8_t> bytes(copy.data(), operand.length);
    rt.memory.read_block(operand.segment(), operand.address, bytes);
    return number_text_valid(bytes, operand.decimals, rt.data8(kernel::cell::kDecimalSeparator));
}

// The variable is not touched and nothing is raised.
kernel::ServiceResult num_check(kernel::OperandStream&, kernel::Runtime& rt) {
    namespace f = machine::flags;
    const bool valid = holds_number(rt, value_state(rt).operand1);
    return kernel::ServiceResult::with_flags(valid ? f::ZF : uint16_t(f::CF | f::SF));
}

}  // namespace korvante::values
