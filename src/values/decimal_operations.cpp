#include "values/decimal_operations.h"

namespace korvante::values {

namespace {

uint8_t inverted(uint8_t sign) { return sign == kNegativeSign ? kPositiveSign : kNegativeSign; }

bool parse(DecimalOperand& operand, uint8_t separator) {
    if (operand.length == 0 || operand.length > kMaxNumberLength) return false;
    operand.number.decimals = operand.declared_decimals;
    return parse_number_text(operand.bytes(), separator, operand.number);
}

// The first operand reads as zero in its own layout before a move.
void fill_with_zero(DecimalOperand& operand, uint8_t separator) {
    if (operand.length == 0 || operand.length > kMaxNumberLength) return;
    const std::size_t length = operand.length;
    const std::size_t decimals = operand.declared_decimals;
    operand.text.fill(kDigitZero);
    if (decimals > 0 && length >= decimals + 1) operand.text[length - 1 - decimals] = separator;
}

// first := first + second, with second's sign as given: equal signs add, different
// signs subtract, and a subtraction that went below zero turns the sign over.
void add_signed(DecimalOperand& first, DecimalOperand& second, uint8_t second_sign) {
    if (first.number.sign == second_sign) {
        add_aligned(first.digits(), second.digits());
    } else if (subtract_aligned(first.digits(), second.digits())) {
        first.number.sign = inverted(first.number.sign);
    }
}

}  // namespace

DecimalOutcome perform_decimal_operation(DecimalOperation operation, DecimalOperand& first,
                                         DecimalOperand& second, uint8_t separator,
                                         DigitRegisters& registers) {
    DecimalOutcome outcome;
    if (operation == DecimalOperation::Move) fill_with_zero(first, separator);
    if (!parse(first, separator) || !parse(second, separator)) {
        outcome.failure = DecimalFailure::BadNumber;
        return outcome;
    }

    NumericOperand& n1 = first.number;
    const NumericOperand& n2 = second.number;
    bool status_from_signs = false;
    switch (operation) {
    case DecimalOperation::Move:
        n1.sign = n2.sign;
        move_aligned(first.digits(), second.digits());
        break;
    case DecimalOperation::Add:
        add_signed(first, second, n2.sign);
        break;
    case DecimalOperation::Subtract:
        add_signed(first, second, inverted(n2.sign));
        break;
    case DecimalOperation::Compare:
        // Different signs decide alone, even between two zeros.
        if (n1.sign != n2.sign) {
            status_from_signs = true;
            outcome.status =
                n1.sign == kNegativeSign ? DecimalStatus::Negative : DecimalStatus::Positive;
        } else if (subtract_aligned(first.digits(), second.digits())) {
            n1.sign = inverted(n1.sign);
        }
        break;
    case DecimalOperation::Multiply:
        n1.sign = n1.sign == n2.sign ? kPositiveSign : kNegativeSign;
        multiply_digits(registers, first.digits(), second.digits());
        break;
    case DecimalOperation::Divide:
        n1.sign = n1.sign == n2.sign ? kPositiveSign : kNegativeSign;
        if (!divide_digits(registers, first.digits(), second.digits())) {
            outcome.failure = DecimalFailure::DivideByZero;
            return outcome;
        }
        break;
    }

    format_number_text(second.bytes(), n2, separator);
    const DecimalStatus status = format_number_text(first.bytes(), n1, separator);
    if (!status_from_signs) outcome.status = status;
    return outcome;
}

}  // namespace korvante::values
