/*
 * Turns the bytes of a file's current block into field characters. next_char takes a byte, and
 * next_field_char decides whether it is a character, a TAB to widen or the field's end.
 * get_field_char hands an end to early_end, which uses up the operands left and finishes the
 * statement. Position and owed blanks stay in the working FileControlBlock between calls.
 */
#include "datafile/field_input.h"

#include "datafile/block_buffers.h"
#include "fileservice/block_buffer.h"
#include "kernel/errors.h"
#include "values/var_descriptor.h"

namespace korvante::datafile {

std::optional<uint8_t> next_char(FileStatement& st) {
    FileControlBlock w = st.work();
    while (true) {
        // Owed blanks come before the test for the block's end, so a TAB in the last byte still
        // yields all of its blanks.
        if (w.blanks() > 0) {
            w.set_blanks(uint8_t(w.blanks() - 1));
            return ' ';
        }
        const uint8_t pos = w.pos();
        if (pos >= fileservice::kBlockSize) return std::nullopt;
        const fileservice::BlockBuffer buf = st.buffer();
        const uint8_t c = buf.data(pos);
        w.set_pos(uint8_t(pos + 1));
        // Past the file's last byte lies padding, not text: a text file that ends without
        // a mark ends there as if the mark stood in that place.
        if (c == 0x00 && pos >= file_bytes(st, buf) && reads_as_text(w)) return kEndMark;
        if (c != kCarriageReturn) return c;
    }
}

void pass_over_remaining(FileStatement& st, RemainingOperands remaining) {
    FileControlBlock w = st.work();
    w.set_count(0);
    w.set_open_handle(0);
    while (true) {
        const uint8_t b = st.fetch_operand();
        if (b == operand::kEnd || b == operand::kLineEnd) return;
        if (operand::is_variable(b)) {
            values::VarDescriptor(st.rt, st.fetch_word()).set_length(0);
        } else if (operand::is_count(b)) {
            (void)st.fetch_word();
        } else if (b == operand::kQuote && remaining == RemainingOperands::LockLiterals) {
            st.skip_literal();
        } else {
            st.fail(kernel::ERR_BAD_OPERAND);
        }
    }
}

void early_end(FileStatement& st, uint8_t status, RemainingOperands remaining) {
    pass_over_remaining(st, remaining);
    st.end_with(status);
}

FieldChar next_field_char(FileStatement& st) {
    FileControlBlock w = st.work();
    while (true) {
        const std::optional<uint8_t> c = next_char(st);
        if (!c) {
            if (w.has(FCB_RANDOM)) return {std::nullopt, kStatusDone};
            // Past the end of a text file this can leave an empty block, whose first byte
            // next_char turns into the end mark.
            read_next_block(st);
            continue;
        }
        // A line feed or 1Ah is plain data in a raw file, but next_char has already dropped any
        // CR.
        if (w.has(FCB_RAW)) return {c};
        switch (*c) {
        case kLineFeed:
            return {std::nullopt, kStatusDone};
        case kEndMark:
            w.set_pos(uint8_t(w.pos() - 1));  // the mark stays unread
            return {std::nullopt, kStatusEndOfFile};
        case kTab:
            if (w.has(FCB_NO_TABS)) st.fail(kernel::ERR_TAB_IN_INPUT);
            // At count 10 this owes 6 blanks, up to column 16; at count 8 it owes 8. Callers
            // advance the count.
            w.set_blanks(uint8_t(kTabColumns - (w.count() & (kTabColumns - 1))));
            continue;  // the first of those blanks
        default:
            return {c};
        }
    }
}

uint8_t get_field_char(FileStatement& st, RemainingOperands remaining) {
    const FieldChar f = next_field_char(st);
    if (!f.c) early_end(st, f.end_status, remaining);
    return *f.c;
}

void skip_to_column(FileStatement& st, uint16_t column, RemainingOperands remaining) {
    FileControlBlock w = st.work();
    if (column < w.count()) st.fail(kernel::ERR_TAB_BACKWARD);
    // Going from count 5 to column 8 takes three characters. Each is counted after it is taken, so
    // a TAB is widened from its own column.
    while (w.count() < column) {
        (void)get_field_char(st, remaining);
        w.set_count(uint16_t(w.count() + 1));
    }
}

}  // namespace korvante::datafile
