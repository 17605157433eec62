#pragma once
// Whether a text is a decimal number in the form the decimal statements accept, decided
// without touching the text. The decimal statements convert their operands in place;
// a statement that only needs the verdict (and must leave its operands as they were)
// asks here.

#include <cstdint>
#include <span>

namespace korvante::values {

// In place of declared decimals: the text itself says how many it has (literals).
inline constexpr uint8_t kDecimalsFromText = 0x80;

// At most this many bytes in any operand of a decimal statement.
inline constexpr std::size_t kMaxNumberLength = 20;

// text: the operand's bytes; declared_decimals: the variable's decimals, or
// kDecimalsFromText; separator: the country's decimal separator.
bool number_text_valid(std::span<const uint8_t> text, uint8_t declared_decimals,
                       uint8_t separator);

}  // namespace korvante::values
