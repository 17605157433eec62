#include "fileservice/shared_files.h"

#include "dos/dos_error.h"
#include "dos/open_locks.h"
#include "fileservice/file_service.h"
#include "fileservice/new_file_template.h"
#include "kernel/memory_image.h"

namespace korvante::fileservice {

namespace {

constexpr uint8_t kRecordHeld = 0x80;

FileTableEntry* shared_row(kernel::Runtime& rt, const FileName& name) {
    FileTableEntry* row = file_service_state(rt).table.find(name);
    return row != nullptr && row->shared ? row : nullptr;
}

off_t record_lock_at(uint16_t block, uint8_t position) {
    return dos::kRecordLockBase + off_t(block) * 256 + position;
}

}  // namespace

bool serves_shared_files(kernel::Runtime& rt) { return rt.dos.settings().shared_files; }

bool template_is_shared(kernel::Runtime& rt) {
    return rt.data8(uint16_t(kernel::cell::kNewFileTemplate + kTemplateKind)) == 'S';
}

uint8_t begin_shared_statement(kernel::Runtime& rt, const FileName& name, StatementUse use) {
    FileTableEntry* row = shared_row(rt, name);
    if (row == nullptr || row->sole || row->in_statement) return 0x00;
    const dos::OpenLock how = use == StatementUse::Write ? dos::OpenLock::Alone : dos::OpenLock::Shared;
    if (!rt.dos.lock_handle_byte(row->handle, dos::kStatementLockOffset, how, kSharedLockWaitMs))
        return uint8_t(dos::err::kSharingViolation);
    row->in_statement = true;
    return 0x00;
}

void end_shared_statement(kernel::Runtime& rt, const FileName& name) {
    FileTableEntry* row = shared_row(rt, name);
    if (row == nullptr || !row->in_statement) return;
    row->in_statement = false;
    if (!row->sole) rt.dos.unlock_handle_byte(row->handle, dos::kStatementLockOffset);
}

uint8_t take_sole_use(kernel::Runtime& rt, const FileName& name) {
    FileTableEntry* row = shared_row(rt, name);
    if (row == nullptr) return 0x82;  // not served: the answer of a single machine
    if (row->sole) return 0x00;
    if (!rt.dos.lock_handle_byte(row->handle, dos::kStatementLockOffset, dos::OpenLock::Alone,
                                 kSharedLockWaitMs))
        return uint8_t(dos::err::kSharingViolation);
    row->sole = true;
    return 0x00;
}

void leave_sole_use(kernel::Runtime& rt) {
    for (FileTableEntry& row : file_service_state(rt).table.rows) {
        if (!row.in_use() || !row.sole) continue;
        row.sole = false;
        if (!row.in_statement) rt.dos.unlock_handle_byte(row.handle, dos::kStatementLockOffset);
    }
}

uint8_t lock_field(kernel::Runtime& rt, const FileName& name, uint16_t block, uint8_t position,
                   uint8_t second) {
    FileTableEntry* row = shared_row(rt, name);
    if (row == nullptr) return 0x82;
    const off_t at = record_lock_at(block, position);
    if (second == 0x00) {
        rt.dos.unlock_handle_byte(row->handle, at);
        return 0x00;
    }
    return rt.dos.lock_handle_byte(row->handle, at, dos::OpenLock::Alone, 0) ? 0x00 : kRecordHeld;
}

}  // namespace korvante::fileservice
