#include "values/text_statements.h"

#include <algorithm>

#include "kernel/errors.h"
#include "machine/cpu_alu.h"
#include "values/decimal_statements.h"
#include "values/number_text.h"
#include "values/register_table.h"
#include "values/value_state.h"
#include "values/var_descriptor.h"

namespace korvante::values {

namespace {

namespace f = machine::flags;

constexpr uint8_t kNoPositionRegister = 0x0F;

// An operand's bytes, where the working record says they lie: a literal in the code, a
// variable in the data segment. Offsets wrap inside the segment.
class OperandBytes {
public:
    OperandBytes(const machine::Memory& memory, const OperandRecord& rec)
        : memory_(memory),
          segment_(rec.segment()),
          address_(rec.address) {}

    uint8_t operator[](uint16_t i) const {
        return memory_.read8(segment_, uint16_t(address_ + i));
    }

private:
    const machine::Memory& memory_;
    uint16_t segment_;
    uint16_t address_;
};

// The flags of the 8-bit subtraction a - b.
uint16_t difference_flags(uint8_t a, uint8_t b) {
    return machine::alu::sub_flags<8>(a, b, unsigned(a) - unsigned(b));
}

// Compares min(L1, L2) byte pairs from the first; the first pair that differs gives the
// flags of its subtraction (operand 1 byte - operand 2 byte), all pairs equal give ZF.
kernel::ServiceResult compare_texts(kernel::Runtime& rt, uint8_t mask) {
    const ValueState& state = value_state(rt);
    const OperandBytes first(rt.memory, state.operand1);
    const OperandBytes second(rt.memory, state.operand2);
    const uint16_t n = std::min(state.operand1.length, state.operand2.length);
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t a = uint8_t(first[i] & mask);
        const uint8_t b = uint8_t(second[i] & mask);
        if (a != b) return kernel::ServiceResult::with_flags(difference_flags(a, b));
    }
    return kernel::ServiceResult::with_flags(difference_flags(0, 0));
}

bool entry_matches(const OperandBytes& list, uint16_t entry_start, const OperandBytes& pattern,
                   uint8_t width) {
    for (uint16_t i = 0; i < width; ++i)
        if (list[uint16_t(entry_start + i)] != pattern[i]) return false;
    return true;
}

}  // namespace

kernel::ServiceResult text_move(kernel::OperandStream&, kernel::Runtime& rt) {
    const ValueState& state = value_state(rt);
    const OperandBytes source(rt.memory, state.operand2);
    const uint16_t target = state.operand1.address;
    const uint8_t l1 = state.operand1.length;
    const uint8_t l2 = state.operand2.length;
    const uint8_t n = std::min(l1, l2);
    // First byte first: where the operands overlap, the move repeats bytes as it runs.
    for (uint16_t i = 0; i < n; ++i) rt.set_data8(uint16_t(target + i), source[i]);
    for (uint16_t i = n; i < l1; ++i) rt.set_data8(uint16_t(target + i), kBlank);
    return kernel::ServiceResult::with_flags(l2 >= l1 ? f::ZF : 0);
}

kernel::ServiceResult text_compare(kernel::OperandStream&, kernel::Runtime& rt) {
    return compare_texts(rt, 0xFF);
}

// Bytes that differ only in bit 7 (reverse video in the screen image) compare equal.
kernel::ServiceResult text_compare_7bit(kernel::OperandStream&, kernel::Runtime& rt) {
    return compare_texts(rt, 0x7F);
}

// Entries of operand 2's width from operand 1's address on, as many as the count register
// says (not bounded by operand 1's length). The entry number and byte offset are kept in
// full 16 bits.
kernel::ServiceResult list_search(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint8_t register_byte = operands.byte();
    const uint8_t position_register = uint8_t(register_byte >> 4);
    const uint8_t count_register = uint8_t(register_byte & 0x0F);
    const uint16_t count = register_value(rt, count_register);
    if (count == 0) kernel::raise_error(kernel::ERR_EMPTY_LIST);

    const ValueState& state = value_state(rt);
    const OperandBytes list(rt.memory, state.operand1);
    const OperandBytes pattern(rt.memory, state.operand2);
    const uint8_t width = state.operand2.length;

    uint16_t offset = 0;
    for (uint32_t k = 0; k < count; ++k, offset = uint16_t(offset + width)) {
        if (!entry_matches(list, offset, pattern, width)) continue;
        if (position_register != kNoPositionRegister) set_register(rt, position_register, offset);
        set_register(rt, count_register, uint16_t(k + 1));
        return kernel::ServiceResult::with_flags(f::ZF);
    }
    if (position_register != kNoPositionRegister) set_register(rt, position_register, 0);
    set_register(rt, count_register, 0);
    return kernel::ServiceResult::with_flags(f::CF | f::SF);
}

kernel::ServiceResult compare_by_type(kernel::OperandStream& operands, kernel::Runtime& rt) {
    if (value_state(rt).operand2.type_flags & DESC_NUMERIC) return num_compare(operands, rt);
    return text_compare(operands, rt);
}

// Bit 0 of the parameter clear sets bit 7 of every byte, set clears it; bits 2 and 3 flip
// bits 0 and 1 of every byte as well. Bit 1 has no effect.
kernel::ServiceResult text_mark(kernel::OperandStream&, kernel::Runtime& rt) {
    const ValueState& state = value_state(rt);
    const uint8_t p = state.parameter;
    const uint8_t mark = uint8_t(((p & 1) ? 0x00 : 0x80) | ((p >> 2) & 3));
    const uint16_t at = state.operand1.address;
    for (uint16_t i = 0; i < state.operand1.length; ++i) {
        const uint16_t address = uint16_t(at + i);
        rt.set_data8(address, uint8_t((rt.data8(address) & 0x7F) ^ mark));
    }
    return kernel::ServiceResult::with_flags(f::ZF);
}

}  // namespace korvante::values
