/*
 * Carries out arithmetic on registers and the moves between a register and a variable. Both
 * handlers take their operands from the stream in a fixed order, so each read must stay where it
 * is. The arithmetic handler fetches the source value, picks an operation by the opcode's low
 * nibble and passes that operation's flags on as the result. The load handler has the variable
 * resolved first, then stores its address or number in the register, or writes the register out as
 * text.
 */
#include "values/register_statements.h"

#include <array>
#include <span>

#include "kernel/errors.h"
#include "kernel/opcodes.h"
#include "machine/cpu_alu.h"
#include "values/number_text.h"
#include "values/operand_resolver.h"
#include "values/register_table.h"
#include "values/text_to_word.h"

namespace korvante::values {

namespace {

namespace alu = machine::alu;

// R15 can be a destination but never a source, as this nibble announces a literal word.
constexpr uint8_t kLiteralSource = 0x0F;

// Rd and the source value; returns the flags.
using Arithmetic = uint16_t (*)(RegisterTable& registers, uint8_t d, uint16_t source);

uint16_t reg_move(RegisterTable& registers, uint8_t d, uint16_t source) {
    registers.set(d, source);
    return 0;
}

uint16_t reg_add(RegisterTable& registers, uint8_t d, uint16_t source) {
    const unsigned a = registers.get(d);
    // The sum stays wider than 16 bits for the flags: FFFFh + 1 passes 10000h on while the
    // register gets 0.
    const unsigned r = a + source;
    registers.set(d, uint16_t(r));
    return alu::add_flags<16>(a, source, r);
}

uint16_t reg_sub(RegisterTable& registers, uint8_t d, uint16_t source) {
    const unsigned a = registers.get(d);
    // Below zero the difference wraps: 3 - 5 stores FFFEh, and the flags are taken from the
    // untruncated value.
    const unsigned r = a - source;
    registers.set(d, uint16_t(r));
    return alu::sub_flags<16>(a, source, r);
}

// Subtracts for the flags alone; Rd keeps its value.
uint16_t reg_compare(RegisterTable& registers, uint8_t d, uint16_t source) {
    const unsigned a = registers.get(d);
    return alu::sub_flags<16>(a, source, a - source);
}

uint16_t reg_mul(RegisterTable& registers, uint8_t d, uint16_t source) {
    // The cast to unsigned matters: two 16-bit values would multiply as int, which FFFFh * FFFFh
    // overflows. Only the low 16 bits count, for the flags too: 256 * 256 gives 0.
    const uint16_t r = uint16_t(unsigned(registers.get(d)) * source);
    registers.set(d, r);
    return alu::szp16(r);
}

uint16_t reg_div(RegisterTable& registers, uint8_t d, uint16_t source) {
    // Raised before the register is written, so Rd keeps its value. Otherwise the remainder is
    // dropped: 7 / 2 is 3.
    if (source == 0) kernel::raise_error(kernel::ERR_DIVIDE_BY_ZERO);
    const uint16_t r = uint16_t(registers.get(d) / source);
    registers.set(d, r);
    return alu::szp16(r);
}

struct ArithmeticRow {
    uint8_t opcode;
    Arithmetic operation;
};

constexpr ArithmeticRow kArithmeticRows[] = {
    {kernel::REG_MOVE, reg_move},       {kernel::REG_ADD, reg_add},
    {kernel::REG_SUB, reg_sub},         {kernel::REG_COMPARE, reg_compare},
    {kernel::REG_MUL, reg_mul},         {kernel::REG_DIV, reg_div},
};

// Indexed by the low nibble of the opcode; nullptr: no statement.
constexpr std::array<Arithmetic, 16> build_arithmetic() {
    std::array<Arithmetic, 16> group{};
    // Two rows sharing a low nibble would silently leave only the later one.
    for (const ArithmeticRow& row : kArithmeticRows) group[row.opcode & 0x0F] = row.operation;
    return group;
}
constexpr std::array<Arithmetic, 16> kArithmetic = build_arithmetic();

// REG_TO_TEXT: the value as a positive integer filling the variable, digits that do not
// fit dropped from the front (65535 in three bytes is 535), leading zeros blanked.
void write_number_text(kernel::Runtime& rt, uint16_t value, const ResolvedOperand& variable) {
    if (!variable.decimals_zero) kernel::raise_error(kernel::ERR_BAD_NUMBER);
    const uint8_t length = variable.length;
    // Room for the longest length a byte can state; places the loop does not reach stay 0 and are
    // blanked as leading zeros.
    std::array<uint8_t, 255> digits{};
    for (std::size_t i = length; i-- > 0 && value != 0; value = uint16_t(value / 10))
        digits[i] = uint8_t(value % 10);
    const std::span<uint8_t> text(digits.data(), length);
    NumericOperand number;
    // The length is at least 1 here, because the resolver refuses an empty variable for this
    // opcode.
    number.digits_end = std::size_t(length) - 1;
    number.digit_count = length;
    number.decimals = 0;
    number.sign = kPositiveSign;
    format_number_text(text, number, rt.data8(kernel::cell::kDecimalSeparator));
    rt.memory.write_block(kernel::seg::kData, variable.address, text);
}

}  // namespace

kernel::ServiceResult register_arithmetic(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint8_t registers_byte = operands.byte();
    const uint8_t d = uint8_t(registers_byte >> 4);
    const uint8_t s = uint8_t(registers_byte & 0x0F);
    RegisterTable registers(rt);
    // Fetched by value before the operation runs, so Rd may also be the source: adding R3 to
    // itself doubles it. A byte of 3Fh means R3 and a literal word.
    const uint16_t source = s == kLiteralSource ? operands.word() : registers.get(s);
    const Arithmetic operation = kArithmetic[rt.current_opcode() & 0x0F];
    if (operation == nullptr) kernel::raise_error(kernel::ERR_BAD_OPCODE);
    return kernel::ServiceResult::with_flags(operation(registers, d, source));
}

kernel::ServiceResult register_load(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint8_t registers_byte = operands.byte();
    const uint16_t descriptor = operands.word();
    const uint8_t d = uint8_t(registers_byte >> 4);
    const uint8_t index = uint8_t(registers_byte & 0x0F);
    switch (rt.current_opcode()) {
    case kernel::REG_TO_TEXT:
        // Resolved as a write target, so that a screen variable marks the screen changed.
        write_number_text(rt, register_value(rt, d), resolve_write_target(rt, descriptor, index));
        return kernel::ServiceResult::with_flags(machine::flags::ZF);
    case kernel::REG_ADDRESS:
        set_register(rt, d, resolve_operand(rt, descriptor, index).address);
        break;
    default:
        set_register(rt, d, text_to_word(rt, resolve_operand(rt, descriptor, index)));
        break;
    }
    return kernel::ServiceResult::with_flags();
}

}  // namespace korvante::values
