#include "screen/poll_key_statement.h"

#include "kernel/errors.h"
#include "screen/display_items.h"
#include "screen/keyboard.h"
#include "values/operand_resolver.h"
#include "values/register_table.h"

namespace korvante::screen {

namespace {

constexpr uint8_t kKeyRegister = 8;
// The variable item of POLL_KEY: 40h-4Eh, the low nibble naming the index register.
constexpr uint8_t kLastKeyVariable = 0x4E;
// Operands are three-byte items up to the end item, so a list that has not ended after
// this many has run through the whole code segment.
constexpr uint32_t kMaxSkippedItems = 0x10000 / 3 + 1;

// Without a key the operands are only passed over: each byte but the end item takes the
// two after it along.
void skip_operands(kernel::OperandStream& operands) {
    for (uint32_t items = 0; operands.byte() != item::kEnd; ++items) {
        if (items >= kMaxSkippedItems) kernel::raise_error(kernel::ERR_BAD_ITEM);
        operands.skip(2);
    }
}

}  // namespace

// The key is delivered as DOS gives it, untranslated: an extended key is 00h here and
// its scan code at the next POLL_KEY.
kernel::ServiceResult poll_key_statement(kernel::OperandStream& operands, kernel::Runtime& rt) {
    values::set_register(rt, kKeyRegister, 0);
    const std::optional<uint8_t> key = poll_key(rt);
    if (!key) {
        skip_operands(operands);
        return kernel::ServiceResult::with_status(0);
    }
    values::set_register(rt, kKeyRegister, *key);
    const uint8_t b = operands.byte();
    if (b != item::kEnd) {
        if (b < item::kFirstVariable || b > kLastKeyVariable)
            kernel::raise_error(kernel::ERR_BAD_ITEM);
        const uint16_t descriptor = operands.word();
        // A variable of length 0 is taken: it only gets nothing.
        const values::ResolvedOperand v =
            values::resolve_operand(rt, descriptor, uint8_t(b & 0x0F));
        if (v.length != 0) rt.set_data8(v.address, *key);
        if (operands.byte() != item::kEnd) kernel::raise_error(kernel::ERR_BAD_ITEM);
    }
    return kernel::ServiceResult::with_status(item::kEnd);
}

}  // namespace korvante::screen
