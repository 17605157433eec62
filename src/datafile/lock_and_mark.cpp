#include "datafile/lock_and_mark.h"

#include "datafile/block_buffers.h"
#include "datafile/field_input.h"
#include "fileservice/file_request.h"
#include "fileservice/shared_files.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

constexpr uint8_t kShareFromInputLock = 0, kShareOffMode = 1;
constexpr uint8_t kMarkSave = 0;
// The lock position is given inside the BlockBuffer, past its three words.
constexpr uint8_t kLockPosBias = fs::buffer::kData;

// The byte a literal gives the lock: its first character, or 22h when it is empty.
uint8_t literal_byte(FileStatement& st) {
    const uint8_t b = st.fetch_operand();
    // The opening 22h is already read, so a 22h here closes an empty literal and nothing is left
    // to skip.
    if (b != operand::kQuote) st.skip_literal();
    return b;
}

kernel::ServiceResult lock_field(FileStatement& st, uint8_t mode) {
    // Mode 2 swaps the two default bytes; a literal replaces the first, a second literal the
    // other.
    uint8_t first = mode == 2 ? 0x00 : 0xFF;
    uint8_t second = mode == 2 ? 0xFF : 0x00;
    FileControlBlock w = st.work();
    save_position(st);
    if (mode > 2) {
        // Back to the start of the current record.
        w.set_cur_block(w.rec_block());
        w.set_pos(w.rec_pos());
        w.set_blanks(0xFF);
    }
    w.set_count(0);
    w.set_open_handle(0);
    statement_prologue(st);

    uint8_t b = st.fetch_operand();
    if (operand::is_count(b)) {
        skip_to_column(st, st.count_operand(b), RemainingOperands::LockLiterals);
        b = st.fetch_operand();
    }
    if (b == operand::kQuote) {
        first = literal_byte(st);
        b = st.fetch_operand();
        if (b == operand::kQuote) {
            second = literal_byte(st);
            b = st.fetch_operand();
        }
    }
    if (b != operand::kLineEnd) st.fail(kernel::ERR_BAD_OPERAND);

    fs::FileRequest req = st.request();
    req.set_command(fs::FCMD_LOCK_FIELD);
    req.set_block(w.cur_block());
    // Position 0 goes out as 6 and 249, the block's last byte, as 255, which still fits one byte.
    req.set_lock_pos(uint8_t(w.pos() + kLockPosBias));
    req.set_lock_first(first);
    req.set_lock_second(second);
    const uint8_t result = st.send_request();
    restore_position(st);
    // A refused lock doesn't fail the statement; the program sees it only in the status.
    return st.finish(result == 0x00 ? kStatusDone : kStatusNothing);
}

}  // namespace

kernel::ServiceResult lock_control(FileStatement& st) {
    const uint8_t mode = st.fetch_operand();
    if (mode == kShareFromInputLock) {
        st.state.share_mode = st.rt.data8(kernel::cell::kInputLocked);
        // Back in the shared mode: the files this session had in sole use are shared again.
        if (fs::serves_shared_files(st.rt)) fs::leave_sole_use(st.rt);
        return st.finish(kStatusDone);
    }
    if (mode == kShareOffMode) {
        st.state.share_mode = kShareOff;
        if (st.work().kind() == KIND_SHARED) {
            st.request().set_command(fs::FCMD_EXCLUSIVE);
            (void)issue_request(st);
        }
        return st.finish(kStatusDone);
    }
    return lock_field(st, mode);
}

kernel::ServiceResult mark_record(FileStatement& st) {
    FileControlBlock w = st.work();
    if (st.fetch_operand() == kMarkSave) {
        w.set_mark_block(w.rec_block());
        w.set_mark_pos(w.rec_pos());
    } else if (w.mark_block() != 0) {
        // Block 0 means no mark was saved: the position then stays, and the status is still done.
        w.set_cur_block(w.mark_block());
        w.set_pos(w.mark_pos());
    }
    return st.finish(kStatusDone);
}

}  // namespace korvante::datafile
