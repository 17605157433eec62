#include "datafile/file_statement.h"

#include <cstring>

#include "datafile/key_statements.h"
#include "datafile/lock_and_mark.h"
#include "datafile/module_statements.h"
#include "datafile/open_and_close.h"
#include "datafile/record_statements.h"
#include "datafile/shared_statements.h"
#include "fileservice/file_service.h"
#include "kernel/errors.h"
#include "kernel/opcodes.h"
#include "values/register_table.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

constexpr uint8_t kAnyKind = SF_ANY_KIND;
constexpr uint8_t kOpenDataFile = SF_MUST_BE_OPEN;
constexpr uint8_t kOpenIndexFile = SF_MUST_BE_OPEN | SF_INDEX;
constexpr uint8_t kOpenIndexInItsBuffer = SF_MUST_BE_OPEN | SF_INDEX_BUFFER | SF_INDEX;
// No bits set is still a rule: the open test is skipped, but the kind test runs and refuses an
// index file.
constexpr uint8_t kDataFileOnly = 0x00;

constexpr uint8_t kErrorAddressNone = 0x00;  // high byte of fcb_error_addr: no address

}  // namespace

// Position is the only link between opcode and row, so the rows must stay in opcode order: FBh AND
// 0Fh = 11 picks find_key.
const std::array<FileStatementRow, 16> kFileStatementTable = {{
    /* F0h OPEN_FILE */ {open_file, fs::FCMD_OPEN, kAnyKind},
    /* F1h CREATE_FILE */ {create_file, fs::FCMD_CREATE, kDataFileOnly},
    /* F2h CLOSE_FILE */ {close_file, fs::FCMD_CLOSE, kAnyKind},
    /* F3h CLOSE_ALL_FILES */ {close_all_files, fs::FCMD_CLOSE_ALL, kAnyKind},
    /* F4h READ_RECORD */ {read_record, fs::FCMD_READ_NEXT, kOpenDataFile},
    /* F5h WRITE_RECORD */ {write_record, fs::FCMD_READ_NEXT, kOpenDataFile},
    /* F6h END_FILE */ {end_file, fs::FCMD_READ_NEXT, kOpenDataFile},
    /* F7h CHAIN_MODULE */ {chain_module, fs::FCMD_OPEN, kNoFileOperand},
    /* F8h LOAD_MODULE */ {load_module, fs::FCMD_OPEN, kNoFileOperand},
    /* F9h REWRITE_RECORD */ {rewrite_record, fs::FCMD_READ_NEXT, kOpenDataFile},
    /* FAh LOCK_CONTROL */ {lock_control, fs::FCMD_EXCLUSIVE, kAnyKind},
    /* FBh FIND_KEY */ {find_key, fs::FCMD_READ_BLOCK, kOpenIndexInItsBuffer},
    /* FCh APPEND_RECORD */ {append_record, fs::FCMD_READ_BLOCK, kOpenIndexFile},
    /* FDh ADD_KEY */ {add_key, fs::FCMD_READ_BLOCK, kOpenIndexInItsBuffer},
    /* FEh DELETE_KEY */ {delete_key, fs::FCMD_READ_BLOCK, kOpenIndexInItsBuffer},
    /* FFh MARK_RECORD */ {mark_record, fs::FCMD_READ_BLOCK, kOpenDataFile},
}};

// Marker 53h with word 0010h and register 3 holding FFFFh gives 000Fh, as the sum wraps at 16
// bits. Marker 50h gives the word alone, so register 0 can't be added this way.
uint16_t FileStatement::count_operand(uint8_t marker) {
    const uint16_t value = fetch_word();
    const uint8_t reg = marker & 0x0F;
    return reg == 0 ? value : uint16_t(value + values::register_value(rt, reg));
}

values::ResolvedOperand FileStatement::variable_operand(uint8_t marker) {
    state.last_descriptor = fetch_word();
    return values::resolve_operand(rt, state.last_descriptor, uint8_t(marker & 0x0F));
}

values::ResolvedOperand FileStatement::written_variable_operand(uint8_t marker) {
    state.last_descriptor = fetch_word();
    return values::resolve_write_target(rt, state.last_descriptor, uint8_t(marker & 0x0F));
}

void FileStatement::skip_literal() {
    while (fetch_operand() != operand::kQuote) {
    }
}

void FileStatement::use_buffer(uint16_t address) {
    const fs::BlockBuffer b(rt, address);
    request().set_buffer(b.address());
    request().set_buffer_end(b.end_address());
}

uint8_t FileStatement::send_request(fs::AfterFullDisk after_full_disk) {
    return fs::file_service(rt, fs::area::kFileRequest, after_full_disk);
}

void FileStatement::write_back() {
    FileControlBlock w = work();
    // The kind is taken from fcb_work, not from the block, so a handler that changes it there also
    // changes how many bytes go back.
    block().copy_from(w, 0, w.is_index() ? fcb::kIndexWriteBack : fcb::kDataWriteBack);
}

kernel::ServiceResult FileStatement::finish() {
    // Without a file operand, fcb_address still holds whatever an earlier statement left, and a
    // write-back would overwrite that block.
    if (has_file_operand()) write_back();
    return kernel::ServiceResult::with_status(status());
}

void FileStatement::fail(uint8_t code) { kernel::raise_error(code); }

void FileStatement::fail_index_read(uint8_t result) {
    state.index_read_result = result;
    fail(kernel::ERR_INDEX_READ);
}

// A row with a file operand reads a new block address and reloads fcb_work, so changes not yet
// written back are lost.
kernel::ServiceResult FileStatement::redispatch(uint8_t opcode) {
    return enter(opcode, kFileStatementTable[opcode & 0x0F]);
}

kernel::ServiceResult FileStatement::enter(uint8_t opcode, const FileStatementRow& row) {
    state.stmt_index = opcode & 0x0F;
    state.stmt_flags = row.flags;
    fs::FileRequest req = request();
    req.set_command(row.command);
    use_buffer((row.flags & SF_INDEX_BUFFER) ? fs::area::kIndexBuffer
                                              : state.current_shared_buffer);
    if (!has_file_operand()) return row.handler(*this);

    state.fcb_address = fetch_word();
    FileControlBlock w = work();
    w.copy_from(block(), 0, fcb::kWorkSize);
    // The last byte copied lands in req_result, which every request overwrites.
    std::memcpy(data_run(fs::area::kFileRequest, fcb::kRequestCopy),
                data_run(fs::area::kFcbWork, fcb::kRequestCopy), fcb::kRequestCopy);
    req.set_path_slot(w.path_slot() & 0x7F);
    req.set_open_mode(0);
    req.set_block(0);
    req.set_lock_pos(0);
    req.set_lock_first(0);

    if (w.has(FCB_OWN_BUFFER)) use_buffer(block().own_buffer_address());
    if ((row.flags & SF_MUST_BE_OPEN) && !w.has(FCB_OPEN)) fail(kernel::ERR_FILE_NOT_OPEN);
    if (!(row.flags & SF_ANY_KIND) && bool(row.flags & SF_INDEX) != w.is_index())
        fail(kernel::ERR_FILE_MODE);
    begin_shared_statement(*this);
    return row.handler(*this);
}

kernel::ServiceResult run_file_statement(kernel::OperandStream& operands, kernel::Runtime& rt,
                                         uint8_t opcode, const FileStatementRow& row) {
    FileStatement st(operands, rt);
    st.set_status(kStatusDone);
    st.state.index_read_result.reset();
    // The statement locks of shared files go back however the statement ends.
    struct SharedStatementEnd {
        FileStatement& st;
        ~SharedStatementEnd() { end_shared_statement(st); }
    } shared_end{st};
    try {
        return st.enter(opcode, row);
    } catch (const StatementEnd& end) {
        return st.finish(end.status);
    } catch (const kernel::RuntimeError& error) {
        if (st.is(kernel::OPEN_FILE) && st.state.index_read_result == kernel::ERR_END_OF_FILE)
            return st.finish(kStatusNothing);
        st.state.file_error_code = error.code;
        values::set_register(rt, 0, error.code);
        // The work of the statement is dropped: fcb_work is not written back. A statement
        // without a file has no error address of its own.
        const uint16_t to = st.work().error_addr();
        if (!st.has_file_operand() || (to >> 8) == kErrorAddressNone) throw;
        return kernel::ServiceResult::with_status(error.code).then_continue_at(to);
    }
}

kernel::ServiceResult file_statement_frame(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint8_t opcode = rt.current_opcode();
    return run_file_statement(operands, rt, opcode, kFileStatementTable[opcode & 0x0F]);
}

}  // namespace korvante::datafile
