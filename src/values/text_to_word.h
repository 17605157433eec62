#pragma once
// A variable's text as a 16-bit value: REG_FROM_TEXT's conversion, and the one the
// data-file statements use for record numbers.

#include <cstdint>

#include "kernel/runtime.h"
#include "values/operand_resolver.h"

namespace korvante::values {

// Reads the variable's `length` bytes at its data address, from the first: the country's
// decimal separator ends the number, a minus counts as the digit 0, and any other byte
// gives its low four bits as the digit; the value is kept modulo 65,536. Nothing is ever
// refused: blanks count as 0 (so trailing blanks multiply by ten), the sign is dropped
// and so is the fraction.
uint16_t text_to_word(const kernel::Runtime& rt, const ResolvedOperand& variable);

}  // namespace korvante::values
