#include "datafile/open_and_close.h"

#include "datafile/block_buffers.h"
#include "datafile/field_input.h"
#include "datafile/index_open.h"
#include "fileservice/file_area.h"
#include "fileservice/file_request.h"
#include "fileservice/file_service.h"
#include "fileservice/new_file_template.h"
#include "kernel/errors.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

constexpr uint8_t kCreateOpenMode = 0x02;

// The request as it stands, sent directly; any result but 00h fails the statement.
void send_or_fail(FileStatement& st, uint8_t command) {
    fs::FileRequest req = st.request();
    const uint8_t resume = req.command();
    req.set_command(command);
    if (const uint8_t result = st.send_request(); result != 0x00) st.fail(result);
    req.set_command(resume);
}

// The first block of the file into the statement's buffer, as an open finds it; how many
// of its bytes are the file's.
uint16_t read_first_block(FileStatement& st) {
    fs::BlockBuffer buf = st.buffer();
    st.request().set_command(fs::FCMD_READ_NEXT);
    if (issue_request(st) == 0x00) return fs::file_service_state(st.rt).read_bytes;
    // Only a random file goes on when there is none (a sequential one fails with 83h).
    // Its record 0 is block 1 all the same, empty, so that a first write lands at the
    // file's start and no record number names block 0, which holds nothing.
    stand_for_empty_block(st, buf, 1);
    return 0;
}

// A new file's one empty block ends its text at once: the end mark at its start, so that
// reading the file before anything is written into it finds the end, not a record of zero
// bytes. The file service makes the file with it (file_service.h, create_ends_text).
void mark_new_file_empty(FileStatement& st) { st.buffer().set_data(0, kEndMark); }

// OPEN_FILE with command `command`, or the body of CREATE_FILE.
kernel::ServiceResult open_or_create(FileStatement& st, uint8_t command) {
    FileControlBlock w = st.work();
    w.clear_flags(FCB_AT_END | FCB_OPEN);
    if (!w.has(FCB_OWN_BUFFER)) {
        fs::BlockBuffer(st.rt, fs::area::kSharedBufferA).mark_empty();
        fs::BlockBuffer(st.rt, fs::area::kSharedBufferB).mark_empty();
    }
    w.set_error_addr(st.fetch_word());  // from here on the statement's errors go there

    // The template's kind letter and random byte, by way of the buffer.
    send_or_fail(st, fs::FCMD_NEW_HEADER);
    fs::BlockBuffer buf = st.buffer();
    w.set_kind(buf.data(fs::kTemplateKind));
    const uint8_t template_byte = buf.data(fs::kTemplateRandomByte);
    if (w.kind() == KIND_SHARED && command == fs::FCMD_CREATE) {
        st.request().set_open_mode(0);
        send_or_fail(st, fs::FCMD_NOP);
    }

    if (w.is_index()) return open_index_steps(st);
    if (w.has(FCB_RANDOM)) w.set_template_byte(template_byte);

    fs::file_service_state(st.rt).create_ends_text =
        command == fs::FCMD_CREATE && w.kind() != KIND_SHARED;
    (void)issue_request(st);  // a file not found ends the statement with status 80h
    fs::file_service_state(st.rt).create_ends_text = false;
    uint16_t bytes = fs::kBlockSize;  // a new file's block is in it whole
    if (command == fs::FCMD_OPEN)
        bytes = read_first_block(st);
    else if (w.kind() != KIND_SHARED || served_shared(st))  // else closed again at once
        mark_new_file_empty(st);

    record_holding(st, buf);
    note_file_bytes(st, buf, bytes);
    w.set_prev_block(buf.prev_block());
    w.set_cur_block(buf.cur_block());
    w.set_next_block(buf.next_block());
    w.set_count(0);
    w.set_blanks(0);
    w.set_pos(0);
    w.set_open_handle(fs::file_service_state(st.rt).last_open_handle);
    w.set_rec_block(buf.cur_block());
    w.set_rec_pos(0);
    w.set_first_block(buf.cur_block());
    w.set_flags(FCB_OPEN);
    return st.finish();
}

}  // namespace

kernel::ServiceResult open_file(FileStatement& st) { return open_or_create(st, fs::FCMD_OPEN); }

kernel::ServiceResult create_file(FileStatement& st) {
    FileControlBlock w = st.work();
    // Before the error address is read: the error goes to the one the block holds.
    if (w.has(FCB_INDEX | FCB_RANDOM)) st.fail(kernel::ERR_FILE_MODE);
    fs::FileRequest req = st.request();
    req.set_block(w.link());
    req.set_open_mode(kCreateOpenMode);
    return open_or_create(st, fs::FCMD_CREATE);
}

kernel::ServiceResult close_file(FileStatement& st) {
    FileControlBlock w = st.work();
    if (!w.has(FCB_OPEN)) return st.finish();  // never opened, or closed: nothing is sent
    w.clear_flags(FCB_AT_END | FCB_OPEN);
    // Nothing is written: every write statement wrote its block before it returned.
    if (const uint8_t result = st.send_request(); result != 0x00) st.fail(result);
    return st.finish();
}

kernel::ServiceResult close_all_files(FileStatement& st) {
    (void)issue_request(st);
    return st.finish();
}

}  // namespace korvante::datafile
