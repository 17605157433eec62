#pragma once
// STAND-IN until the register statements' text_to_word lands in values/: the same
// conversion, kept here so that the record position works meanwhile. Remove it then.

#include <cstdint>

#include "kernel/memory_image.h"
#include "kernel/runtime.h"
#include "values/operand_resolver.h"

namespace korvante::datafile {

inline uint16_t text_to_word(const kernel::Runtime& rt, const values::ResolvedOperand& variable) {
    const uint8_t separator = rt.data8(kernel::cell::kDecimalSeparator);
    uint16_t v = 0;
    for (uint16_t i = 0; i < variable.length; ++i) {
        const uint8_t c = rt.data8(uint16_t(variable.address + i));
        if (c == separator) break;
        const uint8_t digit = c == '-' ? 0 : uint8_t(c & 0x0F);
        v = uint16_t(v * 10 + digit);
    }
    return v;
}

}  // namespace korvante::datafile
