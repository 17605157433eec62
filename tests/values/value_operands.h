#pragma once
// The operands the value statements' tests name through the operand frame: descriptors at
// 1A00h and 1A04h (operand bytes 00h 1Ah and 04h 1Ah) over texts at 2200h and 2300h.

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvante::values {

inline constexpr uint16_t kD1 = 0x1A00;
inline constexpr uint16_t kD2 = 0x1A04;
inline constexpr uint16_t kText1 = 0x2200;
inline constexpr uint16_t kText2 = 0x2300;

// Operand 1 by kD1 and operand 2 by kD2, neither through an index register.
inline const std::vector<uint8_t> kTwoVariables{0x00, 0x00, 0x1A, 0x04, 0x1A};

// Operand 1 by kD1 without an index register, operand 2 the literal; `tail` follows it.
inline std::vector<uint8_t> with_literal(std::string_view literal,
                                         const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> bytes{0x0F, 0x00, 0x1A, uint8_t(literal.size())};
    for (char ch : literal) bytes.push_back(uint8_t(ch));
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

}  // namespace korvante::values
