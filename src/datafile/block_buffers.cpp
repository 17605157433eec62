#include "datafile/block_buffers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos_error.h"
#include "fileservice/file_area.h"
#include "fileservice/file_request.h"
#include "fileservice/file_service.h"
#include "fileservice/shared_files.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "kernel/opcodes.h"
#include "values/text_to_word.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

bool is_kind_shared(FileStatement& st) { return st.work().kind() == KIND_SHARED; }

// A kind "S" file without --shared-files: the open succeeded, and the file is closed again
// at once, as a single machine does, so that what follows fails. The user hears why.
void say_shared_files_are_off(FileStatement& st) {
    const fs::FileName name = st.request().name();
    std::string shown;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == 8) shown += '.';
        if (name[i] != ' ') shown += char(name[i]);
    }
    std::fprintf(stderr,
                 "korvante: %s is a shared file (kind S), which korvante serves only with "
                 "--shared-files; without it the file is closed again at once\n",
                 shown.c_str());
}

bool is_record_statement(FileStatement& st) {
    return st.is(kernel::READ_RECORD) || st.is(kernel::WRITE_RECORD) || st.is(kernel::END_FILE) ||
           st.is(kernel::REWRITE_RECORD) || st.is(kernel::LOCK_CONTROL);
}

bool is_open_in_service(FileStatement& st) {
    return fs::file_service_state(st.rt).table.find(st.request().name()) != nullptr;
}

// A read met the end of the file. A random data file goes on. So does a record statement
// on a text file that is open: the text ends where the file's bytes end, and past them it
// finds an empty block, in which reading meets the end of the text at once and writing
// extends the file. A shared file is left to its server: a write of a record or a key asks
// for the file to be extended. Anything else fails, a file that is no longer open too.
enum class AtEnd : uint8_t { GoOn, Extend };
AtEnd end_of_file(FileStatement& st, uint8_t command) {
    const FileControlBlock w = st.work();
    if (w.is_random_data_file()) return AtEnd::GoOn;
    const bool writes = st.is(kernel::WRITE_RECORD) || st.is(kernel::ADD_KEY);
    // A served shared file reads on as an open file of this session does; a write at its
    // end is given a block of its own by the service.
    const bool served = served_shared(st);
    if (reads_as_text(w) && (!is_kind_shared(st) || (served && !writes)) &&
        is_record_statement(st) && is_open_in_service(st))
        return AtEnd::GoOn;
    if (!writes || command == fs::FCMD_SHARED_EXTEND) st.fail(kernel::ERR_END_OF_FILE);
    return AtEnd::Extend;
}

[[noreturn]] void fail_with_result(FileStatement& st, uint8_t result) {
    if (result == kernel::ERR_WRITE_FAILED && is_kind_shared(st)) {
        st.request().set_command(fs::FCMD_CLOSE);
        (void)st.send_request();  // the write's failure is what the module hears of
    }
    if (result == kernel::ERR_FILE_NOT_FOUND) st.end_with(kStatusNothing);
    // A create that DOS refuses is taken for a full disk.
    if (result == dos::err::kAccessDenied && st.is(kernel::CREATE_FILE))
        st.fail(kernel::ERR_DISK_FULL);
    st.fail(result);
}

// The commands after which a shared file is closed again at once: open, create and extend
// (and 04h, which the statements never send).
bool closes_shared_file_after(uint8_t command) {
    return command == 0x04 || command == fs::FCMD_CREATE || command == fs::FCMD_SHARED_EXTEND ||
           command == fs::FCMD_OPEN;
}

// fcb_prev_block, fcb_cur_block and fcb_next_block from the buffer, at its start.
void follow_buffer(FileStatement& st) {
    FileControlBlock w = st.work();
    const fs::BlockBuffer buf = st.buffer();
    w.set_pos(0);
    w.set_prev_block(buf.prev_block());
    w.set_cur_block(buf.cur_block());
    w.set_next_block(buf.next_block());
}

void move_on(FileStatement& st, uint8_t command, OnFailure on_failure) {
    fs::BlockBuffer buf = st.buffer();
    const uint16_t following = uint16_t(buf.cur_block() + 1);
    st.request().set_command(command);
    if (issue_request(st, on_failure) == kernel::ERR_END_OF_FILE)
        stand_for_empty_block(st, buf, following);
    else
        note_file_bytes(st, buf, fs::file_service_state(st.rt).read_bytes);
    follow_buffer(st);
    empty_other_copy(st);
}

}  // namespace

bool served_shared(FileStatement& st) {
    return is_kind_shared(st) && fs::serves_shared_files(st.rt);
}

void write_file_buffers_image(machine::Memory& memory) {
    for (const uint16_t buffer : {fs::area::kSharedBufferA, fs::area::kSharedBufferB,
                                  fs::area::kIndexBuffer})
        memory.write8(kernel::seg::kData, uint16_t(buffer - 1), fs::kEmptyTag);
}

FileIdentity request_identity(FileStatement& st) {
    FileIdentity ident;
    const uint8_t* at = st.data_run(fs::area::kFileRequest, uint16_t(ident.size()));
    std::memcpy(ident.data(), at, ident.size());  // the request lies well inside the segment
    return ident;
}

void empty_other_copy(FileStatement& st) {
    const fs::BlockBuffer buf = st.buffer();
    if (!is_shared_buffer(buf.address())) return;
    fs::BlockBuffer other(st.rt, other_shared_buffer(buf.address()));
    if (holds_block(st, other, buf.cur_block())) other.mark_empty();
}

bool is_shared_buffer(uint16_t address) {
    return address == fs::area::kSharedBufferA || address == fs::area::kSharedBufferB;
}

uint16_t other_shared_buffer(uint16_t address) {
    return address == fs::area::kSharedBufferA ? fs::area::kSharedBufferB
                                               : fs::area::kSharedBufferA;
}

bool holds_block(FileStatement& st, const fs::BlockBuffer& buffer, uint16_t block) {
    if (buffer.tag() != st.request().path_slot() || buffer.cur_block() != block) return false;
    const auto it = st.state.buffer_idents.find(buffer.address());
    return it != st.state.buffer_idents.end() && it->second == request_identity(st);
}

void record_holding(FileStatement& st, fs::BlockBuffer& buffer) {
    buffer.set_tag(st.request().path_slot());
    st.state.buffer_idents[buffer.address()] = request_identity(st);
    st.state.file_bytes.erase(buffer.address());
}

bool reads_as_text(const FileControlBlock& w) {
    return !w.has(FCB_INDEX | FCB_RANDOM | FCB_RAW);
}

uint16_t file_bytes(FileStatement& st, const fs::BlockBuffer& buffer) {
    const auto it = st.state.file_bytes.find(buffer.address());
    return it == st.state.file_bytes.end() ? fs::kBlockSize : it->second;
}

void note_file_bytes(FileStatement& st, const fs::BlockBuffer& buffer, uint16_t count) {
    if (count >= fs::kBlockSize) {
        if (!st.state.file_bytes.empty()) st.state.file_bytes.erase(buffer.address());
    } else {
        st.state.file_bytes[buffer.address()] = uint8_t(count);
    }
}

void stand_for_empty_block(FileStatement& st, fs::BlockBuffer& buffer, uint16_t block) {
    buffer.set_prev_block(block <= 1 ? fs::kNoBlock : uint16_t(block - 1));
    buffer.set_cur_block(block);
    buffer.set_next_block(uint16_t(block + 1));
    buffer.clear_data();
    note_file_bytes(st, buffer, 0);
}

uint8_t issue_request(FileStatement& st, OnFailure on_failure) {
    fs::FileRequest req = st.request();
    const bool shared_kind = is_kind_shared(st);
    uint8_t command = req.command();
    bool at_end = false;  // the end of the file is known without asking
    if (shared_kind && st.state.share_mode != kShareOff) {
        if (command == fs::FCMD_READ_NEXT) {
            const uint16_t next = st.buffer().next_block();
            at_end = next == fs::kNoBlock;
            req.set_block(next);
            command = fs::FCMD_READ_BLOCK_ALT;
        } else if (command == fs::FCMD_WRITE_ADVANCE) {
            command = fs::FCMD_SHARED_WRITE;
        }
    }
    while (true) {
        uint8_t result = kernel::ERR_END_OF_FILE;
        if (!at_end) {
            req.set_command(command);
            result = st.send_request();
        }
        at_end = false;
        if (result == 0x00) {
            if (command == fs::FCMD_SHARED_WRITE) {
                // Written: go on as a read of the following block.
                const uint16_t next = st.buffer().next_block();
                at_end = next == fs::kNoBlock;
                req.set_block(next);
                command = fs::FCMD_READ_BLOCK_ALT;
                continue;
            }
            if (shared_kind && closes_shared_file_after(command) && !served_shared(st)) {
                // A shared file is never kept open by this program, unless it serves it.
                if (command == fs::FCMD_OPEN || command == fs::FCMD_CREATE)
                    say_shared_files_are_off(st);
                req.set_command(fs::FCMD_CLOSE);
                if (const uint8_t closed = st.send_request(); closed != 0x00) st.fail(closed);
                req.set_command(command);
            }
            return result;
        }
        if (on_failure == OnFailure::MarkBufferEmpty) st.buffer().mark_empty();
        if (result != kernel::ERR_END_OF_FILE) fail_with_result(st, result);
        if (end_of_file(st, command) == AtEnd::GoOn) return result;
        command = fs::FCMD_SHARED_EXTEND;
        req.set_block(st.work().extend_block());
    }
}

void make_block_current(FileStatement& st) {
    FileControlBlock w = st.work();
    const uint16_t block = w.cur_block();
    // A block of a file that other sessions write is read again at every statement.
    if (!w.has(FCB_NO_CACHE) && !served_shared(st)) {
        if (holds_block(st, st.buffer(), block)) return;
        if (!w.has(FCB_OWN_BUFFER)) {
            uint16_t& current = st.state.current_shared_buffer;
            current = other_shared_buffer(current);
            st.use_buffer(current);
            if (holds_block(st, st.buffer(), block)) return;
        }
    }
    fs::BlockBuffer buf = st.buffer();
    record_holding(st, buf);
    fs::FileRequest req = st.request();
    req.set_block(block);
    req.set_command(fs::FCMD_READ_BLOCK);
    if (issue_request(st, OnFailure::MarkBufferEmpty) == kernel::ERR_END_OF_FILE)
        stand_for_empty_block(st, buf, block);
    else
        note_file_bytes(st, buf, fs::file_service_state(st.rt).read_bytes);
}

void read_next_block(FileStatement& st) {
    // A read that finds nothing leaves the buffer as it was: still the block it holds.
    move_on(st, fs::FCMD_READ_NEXT, OnFailure::KeepBuffer);
}

void write_next_block(FileStatement& st) {
    // The buffer holds what the statement put into it, which is not in the file.
    move_on(st, fs::FCMD_WRITE_ADVANCE, OnFailure::MarkBufferEmpty);
}

void move_on_unwritten(FileStatement& st) {
    fs::BlockBuffer buf = st.buffer();
    const uint16_t following = uint16_t(buf.cur_block() + 1);
    fs::FileRequest req = st.request();
    req.set_block(following);
    req.set_command(fs::FCMD_READ_BLOCK);
    const uint8_t result = st.send_request();
    if (result == 0x00) {
        note_file_bytes(st, buf, fs::file_service_state(st.rt).read_bytes);
    } else if (result == kernel::ERR_END_OF_FILE) {
        // The file grows by the block: the same check of the free space as a write that
        // moves on to it.
        if (const uint8_t refused = fs::check_room_for_block(st.rt); refused != 0x00) {
            buf.mark_empty();
            fail_with_result(st, refused);
        }
        stand_for_empty_block(st, buf, following);
    } else {
        buf.mark_empty();  // it holds what the statement put into the block it left
        fail_with_result(st, result);
    }
    follow_buffer(st);
    empty_other_copy(st);
}

bool may_write_block_last(FileStatement& st) {
    if (is_kind_shared(st) && st.state.share_mode != kShareOff) return false;
    // A block that ends the file early would have a hole behind its bytes once the block
    // after it is written: zeros that read as text.
    return file_bytes(st, st.buffer()) == fs::kBlockSize;
}

void order_writes(FileStatement& st) {
    if (const uint8_t e = fs::order_writes(st.rt, fs::area::kFileRequest); e != 0x00) st.fail(e);
}

void flush_block(FileStatement& st) {
    const bool shared = is_kind_shared(st) && st.state.share_mode != kShareOff;
    st.request().set_command(shared ? fs::FCMD_SHARED_WRITE : fs::FCMD_WRITE_BLOCK);
    const uint8_t result = st.send_request();
    if (result == 0x00) {
        note_file_bytes(st, st.buffer(), fs::kBlockSize);  // the whole block is the file's now
        return;
    }
    // Neither the statement's buffer nor shared_buffer_a may pass for a block of the file
    // any more: what they hold did not reach it.
    st.buffer().mark_empty();
    fs::BlockBuffer(st.rt, fs::area::kSharedBufferA).mark_empty();
    st.fail(result);
}

void save_position(FileStatement& st) {
    const FileControlBlock w = st.work();
    for (uint16_t i = 0; i < fcb::kSavedLength; ++i)
        st.state.fcb_save[i] = w.byte(uint16_t(fcb::kSaved + i));
}

void restore_position(FileStatement& st) {
    FileControlBlock w = st.work();
    for (uint16_t i = 0; i < fcb::kSavedLength; ++i)
        w.set_byte(uint16_t(fcb::kSaved + i), st.state.fcb_save[i]);
}

void position_operand(FileStatement& st, uint8_t first) {
    FileControlBlock w = st.work();
    if (!w.has(FCB_RANDOM)) st.fail(kernel::ERR_NOT_RANDOM_FILE);
    w.clear_flags(FCB_AT_END);
    w.set_count(0);
    w.set_open_handle(0);
    w.set_blanks(0);
    w.set_pos(0);
    uint16_t record = 0;
    if (operand::is_count(first))
        record = st.count_operand(first);
    else if (operand::is_variable(first))
        record = values::text_to_word(st.rt, st.variable_operand(first));
    else
        st.fail(kernel::ERR_BAD_OPERAND);
    w.set_cur_block(uint16_t(w.first_block() + record));
}

void statement_prologue(FileStatement& st) {
    const uint8_t first = st.fetch_operand();
    if (first != operand::kNone) position_operand(st, first);
    make_block_current(st);
    const uint8_t pos = st.work().pos();
    // A position past the block's end (a damaged block) counts as its end.
    if (pos >= fs::kBlockSize)
        read_next_block(st);
    else
        st.request().set_data_ptr(uint16_t(st.buffer().data_address() + pos));
}

}  // namespace korvante::datafile
