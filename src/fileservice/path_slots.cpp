/*
 * Moves directory texts between the data area and the runtime's slot table, from which
 * request_path takes the directory of a file. Both statements fetch their two operand words, test
 * the slot number before they touch the table or the text, and answer through AL and the flags.
 */
#include "fileservice/path_slots.h"

#include "kernel/operand_stream.h"

namespace korvante::fileservice {

namespace {

namespace f = machine::flags;

// AL and the flags as `or al, al` leaves them.
kernel::ServiceResult answer(kernel::Runtime& rt, bool done) {
    rt.machine.cpu.state.set_al(done ? 0x00 : 0xFF);
    const uint16_t flags = done ? uint16_t(f::ZF | f::PF) : uint16_t(f::SF | f::PF);
    return kernel::ServiceResult::with_flags(flags);
}

}  // namespace

kernel::ServiceResult set_path_slot(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint16_t number = rt.data16(operands.word());
    const uint16_t source = operands.word();
    if (number >= kPathSlotCount) return answer(rt, false);

    PathSlotText& slot = path_slots(rt).slots[number];
    // Blanked first, so that a shorter text leaves no tail of the old one.
    slot.fill(' ');
    for (uint16_t i = 0; i < kPathSlotLength; ++i) {
        // Screen variables hold reverse-video text with bit 7 set.
        const uint8_t c = rt.data8(uint16_t(source + i)) & 0x7F;
        // A blank ends the text as well, so a path with a space in it is cut there.
        if (c == 0x00 || c == ' ') break;
        slot[i] = c;
    }
    return answer(rt, true);
}

kernel::ServiceResult get_path_slot(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint16_t number = rt.data16(operands.word());
    const uint16_t destination = operands.word();
    const auto text = path_slots(rt).text(number);
    if (!text) return answer(rt, false);
    rt.memory.write_block(kernel::seg::kData, destination, *text);
    return answer(rt, true);
}

}  // namespace korvante::fileservice
