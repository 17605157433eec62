/*
 * Builds a word from a variable's text digit by digit, stopping at the decimal separator.
 */
#include "values/text_to_word.h"

#include "values/number_text.h"

namespace korvante::values {

uint16_t text_to_word(const kernel::Runtime& rt, const ResolvedOperand& variable) {
    const uint8_t separator = rt.data8(kernel::cell::kDecimalSeparator);
    uint16_t value = 0;
    for (uint16_t i = 0; i < variable.length; ++i) {
        const uint8_t b = rt.data8(uint16_t(variable.address + i));
        if (b == separator) break;
        // Without its own case the minus, 2Dh, would count as 13.
        const uint8_t digit = b == kMinus ? 0 : uint8_t(b & 0x0F);
        // 65537 wraps here to 1.
        value = uint16_t(value * 10 + digit);
    }
    return value;
}

}  // namespace korvante::values
