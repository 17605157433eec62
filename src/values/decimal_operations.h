#pragma once
// The decimal statements on their operands' texts: NUM_MOVE, NUM_ADD, NUM_SUB,
// NUM_COMPARE, NUM_MUL and NUM_DIV between two numbers held as decimal text. The caller
// copies each operand's bytes in, and on success writes back what the statement leaves
// in them; on failure nothing has changed.

#include <array>
#include <cstdint>
#include <span>

#include "values/digit_arithmetic.h"
#include "values/number_text.h"

namespace korvante::values {

enum class DecimalOperation : uint8_t { Move, Add, Subtract, Compare, Multiply, Divide };

// One operand's text, copied out of emulated memory, and its working form once parsed.
struct DecimalOperand {
    std::array<uint8_t, kMaxNumberLength> text{};
    uint8_t length = 0;
    uint8_t declared_decimals = 0;  // the descriptor's, or kDecimalsFromText
    NumericOperand number;

    std::span<uint8_t> bytes() { return {text.data(), length}; }
    DigitSpan digits() {
        return DigitSpan{text.data() + number.digits_end + 1 - number.digit_count,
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

// Runs one statement. On success `first` and `second` hold their texts as the statement
// leaves them: the first operand's new value (for NUM_COMPARE its canonical copy, which
// the variable never receives) and the second operand in canonical form. A length above
// 20 or of 0 (an empty literal) is not a number.
DecimalOutcome perform_decimal_operation(DecimalOperation operation, DecimalOperand& first,
                                         DecimalOperand& second, uint8_t separator,
                                         DigitRegisters& registers);

}  // namespace korvante::values
