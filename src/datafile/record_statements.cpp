#include "datafile/record_statements.h"

#include "datafile/block_buffers.h"
#include "datafile/field_input.h"
#include "datafile/record_output.h"
#include "fileservice/block_buffer.h"
#include "kernel/errors.h"
#include "values/var_descriptor.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

constexpr RemainingOperands kFields = RemainingOperands::RecordFields;

// A record starts when nothing of it has been read or written: its place is kept for
// REWRITE_RECORD, LOCK_CONTROL, MARK_RECORD and the key statements.
void start_record(FileStatement& st) {
    FileControlBlock w = st.work();
    if (w.count() != 0) return;
    w.set_rec_block(w.cur_block());
    w.set_rec_pos(w.pos());
}

void count_character(FileControlBlock& w) { w.set_count(uint16_t(w.count() + 1)); }

// A variable filled from the record, one character at a time, its length following, so
// that a field cut short says how much it received.
void read_field(FileStatement& st, uint8_t marker) {
    const values::ResolvedOperand v = st.written_variable_operand(marker);
    values::VarDescriptor var(st.rt, st.state.last_descriptor);
    FileControlBlock w = st.work();
    var.set_length(0);
    for (uint8_t i = 0; i < v.length; ++i) {
        const uint8_t c = get_field_char(st, kFields);
        count_character(w);
        var.set_length(uint8_t(i + 1));
        st.rt.set_data8(uint16_t(v.address + i), c);
    }
}

// ":" of READ_RECORD: the rest of the line is passed over, up to its line feed; at the end
// mark the file is at its end, and the mark stays unread. A random record ends with its
// block.
void skip_line(FileStatement& st) {
    FileControlBlock w = st.work();
    w.set_count(0);
    w.set_open_handle(0);
    while (true) {
        const std::optional<uint8_t> c = next_char(st);
        if (!c) {
            if (w.has(FCB_RANDOM)) return;
            read_next_block(st);
        } else if (*c == kLineFeed) {
            return;
        } else if (*c == kEndMark) {
            w.set_pos(uint8_t(w.pos() - 1));
            w.set_flags(FCB_AT_END);
            return;
        }
    }
}

enum class Output : uint8_t { Write, Rewrite };

// The items of WRITE_RECORD and REWRITE_RECORD, up to the "/" or ":" that ends them, which
// is returned.
uint8_t put_items(FileStatement& st, Output output) {
    FileControlBlock w = st.work();
    while (true) {
        const uint8_t b = st.fetch_operand();
        if (b == operand::kQuote) {
            for (uint8_t c = st.fetch_operand(); c != operand::kQuote; c = st.fetch_operand()) {
                count_character(w);
                put_char(st, c);
            }
        } else if (operand::is_variable(b)) {
            const values::ResolvedOperand v = st.variable_operand(b);
            for (uint8_t i = 0; i < v.length; ++i) {
                count_character(w);
                put_char(st, st.rt.data8(uint16_t(v.address + i)));
            }
        } else if (operand::is_count(b) && output == Output::Rewrite) {
            // The characters up to the column are kept: each is put back as it lies. The
            // position moves only when a byte is stored, so a blank held back is taken
            // again on the next turn.
            const uint16_t column = st.count_operand(b);
            if (column < w.count()) st.fail(kernel::ERR_TAB_BACKWARD);
            while (w.count() < column) {
                count_character(w);
                put_char(st, st.buffer().data(w.pos()));
            }
        } else if (operand::is_count(b) && w.has(FCB_RANDOM)) {
            const uint8_t p = uint8_t(st.count_operand(b));
            w.set_pos(p < fs::kBlockSize ? p : uint8_t(fs::kBlockSize - 1));
        } else if (b == operand::kEnd || b == operand::kLineEnd) {
            return b;
        } else {
            st.fail(kernel::ERR_BAD_OPERAND);
        }
    }
}

}  // namespace

kernel::ServiceResult read_record(FileStatement& st) {
    statement_prologue(st);
    if (st.work().has(FCB_AT_END)) early_end(st, kStatusEndOfFile, kFields);
    start_record(st);
    while (true) {
        const uint8_t b = st.fetch_operand();
        if (operand::is_variable(b)) {
            read_field(st, b);
        } else if (operand::is_count(b)) {
            skip_to_column(st, st.count_operand(b), kFields);
        } else if (b == operand::kEnd) {
            return st.finish();
        } else if (b == operand::kLineEnd) {
            skip_line(st);
            return st.finish();
        } else {
            st.fail(kernel::ERR_BAD_OPERAND);
        }
    }
}

kernel::ServiceResult write_record(FileStatement& st) {
    statement_prologue(st);
    start_record(st);
    const uint8_t end = put_items(st, Output::Write);
    FileControlBlock w = st.work();
    if (!w.has(FCB_RANDOM)) {
        if (end == operand::kLineEnd) {
            put_char(st, kCarriageReturn);
            put_char(st, kLineFeed);
        }
        // The end mark follows every record; the next one is written over it.
        st.buffer().set_data(w.pos(), kEndMark);
    }
    flush_block(st);
    return st.finish();
}

kernel::ServiceResult end_file(FileStatement& st) {
    statement_prologue(st);
    put_char(st, kEndMark);
    flush_block(st);
    return st.finish();
}

kernel::ServiceResult rewrite_record(FileStatement& st) {
    save_position(st);
    FileControlBlock w = st.work();
    w.set_cur_block(w.rec_block());
    w.set_pos(w.rec_pos());
    w.set_blanks(0);
    w.set_count(0);
    w.set_open_handle(0);
    statement_prologue(st);
    // No second copy of the block may outlive the change.
    const fs::BlockBuffer buf = st.buffer();
    if (is_shared_buffer(buf.address())) {
        fs::BlockBuffer other(st.rt, other_shared_buffer(buf.address()));
        if (holds_block(st, other, buf.cur_block())) other.mark_empty();
    }
    (void)put_items(st, Output::Rewrite);
    // Neither a line end nor an end mark: the record keeps its own, and the file's
    // position goes back to where it was.
    restore_position(st);
    flush_block(st);
    return st.finish();
}

}  // namespace korvante::datafile
