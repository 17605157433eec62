#pragma once
// The decimal statements on their operands' texts: NUM_MOVE, NUM_ADD, NUM_SUB,
// NUM_COMPARE, NUM_MUL and NUM_DIV between two numbers held as decimal text. The
// operands' texts are only read; their working forms are held apart, and the caller
// writes the results back as text (write_number_text) only when the statement has
// succeeded, so that a refused statement changes nothing.

#include <array>
#include <cstdint>
#include <span>

#include "values/digit_arithmetic.h"
#include "values/number_text.h"

namespace korvante::values {

enum class DecimalOperation : uint8_t { Move, Add, Subtract, Compare, Multiply, Divide };

// One operand: where its text lies, and its working form once parsed.
struct DecimalOperand {
    const uint8_t* text = nullptr;  // `length` bytes (none are read beyond 20)
    uint8_t length = 0;
    uint8_t declared_decimals = 0;  // the descriptor's, or kDecimalsFromText
    NumericOperand number;
    std::array<uint8_t, kMaxNumberLength> digit_values;  // at the places of the text

    DigitSpan digits() {
        return DigitSpan{digit_values.data() + number.digits_end + 1 - number.digit_count,
                         number.digit_count, number.decimals};
    }
};

enum class DecimalFailure : uint8_t { None, BadNumber, DivideByZero };

struct DecimalOutcome {
    DecimalFailure failure = DecimalFailure::None;
    // Of the new first operand; for NUM_COMPARE: equal (Zero), first less (Negative),
    // first greater (Positive).
    DecimalStatus status = DecimalStatus::Zero;
};

// Runs one statement. On success both operands hold the working forms the statement
// leaves: the first operand's new value (for NUM_COMPARE the difference, which the
// variable never receives) and the second's value. A length above 20 or of 0 (an empty
// literal) is not a number.
DecimalOutcome perform_decimal_operation(DecimalOperation operation, DecimalOperand& first,
                                         DecimalOperand& second, uint8_t separator,
                                         DigitRegisters& registers);

// Writes an operand's working form as canonical text into `out`, the operand's own place
// (`length` bytes, holding its text as it was: a byte the layout does not cover keeps it).
void write_number_text(const DecimalOperand& operand, uint8_t* out, uint8_t separator);

}  // namespace korvante::values
