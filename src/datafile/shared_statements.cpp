#include "datafile/shared_statements.h"

#include <optional>

#include "datafile/index_search.h"
#include "fileservice/file_area.h"
#include "fileservice/file_request.h"
#include "fileservice/shared_files.h"
#include "kernel/errors.h"
#include "kernel/opcodes.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

// How a statement uses its files: only these take the statement locks (the open, the
// close, LOCK_CONTROL and MARK_RECORD do not).
std::optional<fs::StatementUse> use_of(FileStatement& st) {
    if (st.is(kernel::READ_RECORD) || st.is(kernel::FIND_KEY)) return fs::StatementUse::Read;
    if (st.is(kernel::WRITE_RECORD) || st.is(kernel::END_FILE) || st.is(kernel::REWRITE_RECORD) ||
        st.is(kernel::APPEND_RECORD) || st.is(kernel::ADD_KEY) || st.is(kernel::DELETE_KEY))
        return fs::StatementUse::Write;
    return std::nullopt;
}

fs::FileName name_of(const FileControlBlock& b) {
    fs::FileName name{};
    for (uint16_t i = 0; i < name.size(); ++i) name[i] = b.byte(i);
    return name;
}

void take(FileStatement& st, const FileControlBlock& b, fs::StatementUse use) {
    if (b.kind() != KIND_SHARED) return;
    const fs::FileName name = name_of(b);
    if (const uint8_t refused = fs::begin_shared_statement(st.rt, name, use); refused != 0x00)
        st.fail(refused);
    st.state.statement_locks.push_back(name);
}

// Block n of the statement's index into the index_buffer; error 48h when it cannot be read.
void read_index_block(FileStatement& st, uint16_t n) {
    fs::FileRequest req = st.request();
    const uint16_t buffer = req.buffer();
    st.use_buffer(fs::area::kIndexBuffer);
    fs::BlockBuffer(st.rt, fs::area::kIndexBuffer).mark_empty();
    req.set_block(n);
    req.set_command(fs::FCMD_READ_BLOCK);
    const uint8_t result = st.send_request();
    st.use_buffer(buffer);
    if (result != 0x00) st.fail(kernel::ERR_INDEX_READ);
}

// What another session may have changed since this one last looked: the header, the
// root block of an index that keeps a copy, the branch blocks kept from searches, the
// block in the index_buffer.
void refresh_index(FileStatement& st) {
    forget_branch_blocks(st);
    read_index_block(st, 1);
    refresh_header_copy(st);
    if (st.work().has(FCB_RANDOM)) {
        read_index_block(st, 2);
        const fs::BlockBuffer buf(st.rt, fs::area::kIndexBuffer);
        FileControlBlock b = st.block();
        for (uint16_t i = 0; i < fs::kBlockSize; ++i)
            b.set_byte(uint16_t(fcb::root_copy + i), buf.data(i));
    }
    fs::BlockBuffer(st.rt, fs::area::kIndexBuffer).mark_empty();
}

}  // namespace

void begin_shared_statement(FileStatement& st) {
    if (!fs::serves_shared_files(st.rt)) return;
    const std::optional<fs::StatementUse> use = use_of(st);
    if (!use) return;
    const FileControlBlock w = st.work();
    take(st, w, *use);
    if (!w.is_index()) return;
    take(st, FileControlBlock(st.rt, w.link()), *use);
    if (w.kind() == KIND_SHARED) refresh_index(st);
}

void lock_index_for_open(FileStatement& st) {
    if (fs::serves_shared_files(st.rt)) take(st, st.work(), fs::StatementUse::Read);
}

void end_shared_statement(FileStatement& st) {
    for (const fs::FileName& name : st.state.statement_locks) fs::end_shared_statement(st.rt, name);
    st.state.statement_locks.clear();
}

}  // namespace korvante::datafile
