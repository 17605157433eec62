#include "datafile/record_statements.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "datafile/block_buffers.h"
#include "datafile/byte_runs.h"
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

constexpr uint32_t bit(uint8_t c) { return uint32_t(1) << c; }

// Characters of the field taken straight from the block into the variable's next bytes,
// from `filled` on up to `length`: those that stand for themselves, a TAB's blanks, and
// in a raw file every byte but CR. It stops where the slower way must decide (a line end,
// the end mark, a CR, a zero byte in a text file, a TAB it may not expand, the block's
// end). Returns how many the variable holds now.
uint8_t copy_plain_run(FileStatement& st, uint8_t* text, uint8_t filled, uint8_t length) {
    FileControlBlock w = st.work();
    const uint8_t* data = st.data_run(st.buffer().data_address(), fs::kBlockSize);
    if (text == nullptr || data == nullptr) return filled;
    const bool tabs = !w.has(FCB_RAW | FCB_NO_TABS);
    // The bytes below 20h that the slower way decides, one bit each.
    uint32_t stops = bit(kCarriageReturn);
    if (!w.has(FCB_RAW)) stops |= bit(kLineFeed) | bit(kTab) | bit(kEndMark);
    if (reads_as_text(w)) stops |= bit(0x00);  // a zero byte may lie past the file's bytes
    const uint16_t count_before = uint16_t(w.count() - filled);
    uint8_t blanks = w.blanks();
    uint8_t pos = w.pos();
    while (filled < length) {
        for (; blanks > 0 && filled < length; --blanks) text[filled++] = ' ';
        const std::size_t room =
            pos < fs::kBlockSize ? std::min<std::size_t>(length - filled, fs::kBlockSize - pos) : 0;
        const std::size_t n = copy_run(
            data + pos, text + filled, room,
            [stops](uint8_t c) { return c < 0x20 && (stops & bit(c)) != 0; },
            [](uint64_t word) { return bytes_below(word, 0x20); });
        filled = uint8_t(filled + n);
        pos = uint8_t(pos + n);
        if (filled == length || pos >= fs::kBlockSize || data[pos] != kTab || !tabs) break;
        ++pos;
        blanks = uint8_t(kTabColumns - ((count_before + filled) & (kTabColumns - 1)));
    }
    w.set_blanks(blanks);
    w.set_pos(pos);
    w.set_count(uint16_t(count_before + filled));
    return filled;
}

// A variable filled from the record, its length following, so that a field cut short
// says how much it received. Where the record ends before the field is full, the rest of
// the operands are passed over and the status the statement ends with is returned; the
// common end of a READ_RECORD whose line is shorter than its field, so it is a return and
// not the frame's way out.
std::optional<uint8_t> read_field(FileStatement& st, uint8_t marker) {
    const values::ResolvedOperand v = st.written_variable_operand(marker);
    values::VarDescriptor var(st.rt, st.state.last_descriptor);
    FileControlBlock w = st.work();
    uint8_t* text = st.data_run(v.address, v.length);
    uint8_t filled = 0;
    var.set_length(0);
    while (filled < v.length) {
        filled = copy_plain_run(st, text, filled, v.length);
        var.set_length(filled);
        if (filled == v.length) break;
        const FieldChar c = next_field_char(st);
        if (!c.c) {
            pass_over_remaining(st, kFields);
            return c.end_status;
        }
        count_character(w);
        st.rt.set_data8(uint16_t(v.address + filled), *c.c);
        var.set_length(++filled);
    }
    return std::nullopt;
}

// The bytes of the line that mean nothing to the skip, passed over in the block: up to
// its end, a line feed, the end mark or, in a text file, a zero byte (which may lie past
// the file's bytes).
void pass_over_plain_bytes(FileStatement& st) {
    FileControlBlock w = st.work();
    const uint8_t* data = st.data_run(st.buffer().data_address(), fs::kBlockSize);
    if (data == nullptr) return;
    const bool text = reads_as_text(w);
    uint8_t pos = w.pos();
    while (pos < fs::kBlockSize && data[pos] != kLineFeed && data[pos] != kEndMark &&
           (data[pos] != 0x00 || !text))
        ++pos;
    w.set_pos(pos);
}

// ":" of READ_RECORD: the rest of the line is passed over, up to its line feed; at the end
// mark the file is at its end, and the mark stays unread. A random record ends with its
// block.
void skip_line(FileStatement& st) {
    FileControlBlock w = st.work();
    w.set_count(0);
    w.set_open_handle(0);
    w.set_blanks(0);  // what a TAB still owed is passed over with the rest
    while (true) {
        pass_over_plain_bytes(st);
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

// The characters of a literal whose opening 22h has been read, up to its closing one.
void put_literal(FileStatement& st, RecordOutput& out) {
    std::array<uint8_t, 64> chunk;
    std::size_t n = 0;
    for (uint8_t c = st.fetch_operand(); c != operand::kQuote; c = st.fetch_operand()) {
        chunk[n++] = c;
        if (n == chunk.size()) {
            out.put_text(chunk.data(), n);
            n = 0;
        }
    }
    out.put_text(chunk.data(), n);
}

// The items of WRITE_RECORD and REWRITE_RECORD, up to the "/" or ":" that ends them, which
// is returned.
uint8_t put_items(FileStatement& st, RecordOutput& out, Output output) {
    while (true) {
        const uint8_t b = st.fetch_operand();
        if (b == operand::kQuote) {
            put_literal(st, out);
        } else if (operand::is_variable(b)) {
            const values::ResolvedOperand v = st.variable_operand(b);
            if (const uint8_t* text = st.data_run(v.address, v.length)) {
                out.put_text(text, v.length);
            } else {
                for (uint8_t i = 0; i < v.length; ++i)
                    out.count_and_put(st.rt.data8(uint16_t(v.address + i)));
            }
        } else if (operand::is_count(b) && output == Output::Rewrite) {
            // The characters up to the column are kept: each is put back as it lies. The
            // position moves only when a byte is stored, so a blank held back is taken
            // again on the next turn.
            const uint16_t column = st.count_operand(b);
            if (column < out.count()) st.fail(kernel::ERR_TAB_BACKWARD);
            while (out.count() < column) out.count_and_put(out.byte_at_pos());
        } else if (operand::is_count(b) && st.work().has(FCB_RANDOM)) {
            const uint8_t p = uint8_t(st.count_operand(b));
            out.set_pos(p < fs::kBlockSize ? p : uint8_t(fs::kBlockSize - 1));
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
            if (const std::optional<uint8_t> end = read_field(st, b)) return st.finish(*end);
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
    RecordOutput out(st);
    const uint8_t end = put_items(st, out, Output::Write);
    if (!st.work().has(FCB_RANDOM)) {
        if (end == operand::kLineEnd) {
            out.put_char(kCarriageReturn);
            out.put_char(kLineFeed);
        }
        // The end mark follows every record; the next one is written over it.
        st.buffer().set_data(out.pos(), kEndMark);
    }
    out.sync();
    out.write_blocks();
    return st.finish();
}

kernel::ServiceResult end_file(FileStatement& st) {
    statement_prologue(st);
    RecordOutput out(st);
    out.put_char(kEndMark);  // the blanks held back first; the position goes past the mark
    out.sync();
    out.write_blocks();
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
    empty_other_copy(st);
    RecordOutput out(st);
    out.change_in_place();
    (void)put_items(st, out, Output::Rewrite);
    // Neither a line end nor an end mark: the record keeps its own, and the file's
    // position goes back to where it was.
    restore_position(st);
    out.write_blocks();
    return st.finish();
}

}  // namespace korvante::datafile
