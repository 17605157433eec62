/*
 * Does signed decimal arithmetic on numbers held as text. Both operands are parsed into digits,
 * the chosen operation works on the aligned digits, and the result replaces the first operand's
 * parsed number, from which the status is taken. Text is produced only when write_number_text is
 * called afterwards, so a caller can compare without storing anything.
 */
#include "values/decimal_operations.h"

namespace korvante::values {

namespace {

uint8_t inverted(uint8_t sign) { return sign == kNegativeSign ? kPositiveSign : kNegativeSign; }

bool parse(DecimalOperand& operand, uint8_t separator) {
    // The length is checked before the text is read, so an empty or overlong operand fails as a
    // bad number.
    if (operand.length == 0 || operand.length > kMaxNumberLength) return false;
    operand.number.decimals = operand.declared_decimals;
    return parse_number_text({operand.text, operand.length}, operand.digit_values.data(),
                             separator, operand.number);
}

// Before a move the first operand reads as zero in its own layout, whatever it held.
bool parse_as_zero(DecimalOperand& operand, uint8_t separator) {
    // This check also keeps the length and the separator index inside the local array.
    if (operand.length == 0 || operand.length > kMaxNumberLength) return false;
    std::array<uint8_t, kMaxNumberLength> zero;
    zero.fill(kDigitZero);
    const std::size_t length = operand.length;
    const std::size_t decimals = operand.declared_decimals;
    // Length 6 with 2 decimals gives 000.00, the separator at index 3. Length 2 with 2 decimals
    // has no room for one and stays all zeros.
    if (decimals > 0 && length >= decimals + 1) zero[length - 1 - decimals] = separator;
    operand.number.decimals = operand.declared_decimals;
    return parse_number_text({zero.data(), length}, operand.digit_values.data(), separator,
                             operand.number);
}

// first := first + second, with second's sign as given: equal signs add, different
// signs subtract, and a subtraction that went below zero turns the sign over.
void add_signed(DecimalOperand& first, DecimalOperand& second, uint8_t second_sign) {
    // For 5 plus -8 the signs differ and 5 - 8 goes below zero, so the plus turns over and the
    // result is -3.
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
    // Move never reads the first operand's text, so an invalid number there can be overwritten;
    // the second must still parse.
    const bool first_valid = operation == DecimalOperation::Move ? parse_as_zero(first, separator)
                                                                 : parse(first, separator);
    if (!first_valid || !parse(second, separator)) {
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
        // Subtracting is adding with the second sign turned: 5 minus -3 becomes 5 plus 3.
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
            // The first operand's sign has already been replaced here, so after this failure its
            // parsed number is no longer the input.
            outcome.failure = DecimalFailure::DivideByZero;
            return outcome;
        }
        break;
    }

    // When the signs decided a comparison, the digits still hold the first operand itself and not
    // a difference, so they must not set the status.
    if (!status_from_signs) outcome.status = number_status(first.digit_values.data(), n1);
    return outcome;
}

// The caller provides operand.length bytes at out.
void write_number_text(const DecimalOperand& operand, uint8_t* out, uint8_t separator) {
    format_number_text(operand.digit_values.data(), {out, operand.length}, operand.number,
                       separator);
}

}  // namespace korvante::values
