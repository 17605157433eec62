#include "fileservice/file_service.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dos/dos_error.h"
#include "dos/drive_map.h"
#include "fileservice/block_buffer.h"
#include "fileservice/change_journal.h"
#include "fileservice/new_file_template.h"
#include "fileservice/shared_files.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"

namespace korvante::fileservice {

namespace {

constexpr uint8_t kSuccess = 0x00;
constexpr uint8_t kLineFeed = 0x0A, kEndMark = 0x1A;
constexpr uint8_t kReadWrite = 0x02;  // DOS 3Dh access mode
constexpr uint8_t kDenyNone = 0x40;   // DOS 3Dh sharing mode: other sessions may have it too
constexpr uint16_t kNameCharacters = 8, kExtensionCharacters = 3;

// One call of the service: the request, the buffer it names and the service's state.
struct Command {
    Command(kernel::Runtime& runtime, uint16_t request, AfterFullDisk after)
        : rt(runtime), req(runtime, request), buf(runtime, req.buffer()),
          state(file_service_state(runtime)), after_full_disk(after) {}

    kernel::Runtime& rt;
    FileRequest req;
    BlockBuffer buf;
    FileServiceState& state;
    AfterFullDisk after_full_disk;
};

// What moving one block between the file and the buffer data came to.
struct Moved {
    enum Kind : uint8_t { NoData, DosError, Bytes } kind;
    uint16_t value = 0;  // the DOS error, or the count moved
    bool disk_full = false;  // a write stored only part of the block: the disk is full
};

enum class Direction : uint8_t { In, Out };

uint32_t block_offset(uint16_t block) { return uint32_t(block - 1) * kBlockSize; }

Moved move_block(Command& c, FileTableEntry& row, uint16_t block, Direction direction) {
    // Block 0 would lie before the start of the file; it holds nothing and takes nothing.
    if (block == 0) return {Moved::NoData};
    const uint32_t offset = block_offset(block);
    const auto seek = c.rt.dos.seek_handle(row.handle, 0, int32_t(offset));
    if (!seek.ok()) return {Moved::DosError, seek.error};
    const uint16_t data = c.buf.data_address();
    dos::Result<uint16_t> moved{};
    if (direction == Direction::In) {
        ++c.state.transfers.reads;
        moved = c.rt.dos.read_handle(row.handle, kernel::seg::kData, data, kBlockSize);
    } else {
        ++c.state.transfers.writes;
        moved = c.rt.dos.write_handle(row.handle, kernel::seg::kData, data, kBlockSize);
    }
    if (!moved.ok()) return {Moved::DosError, moved.error};
    const uint32_t end = offset + moved.value;
    // A read that comes back short has met the end of the file.
    if (direction == Direction::In && moved.value < kBlockSize)
        row.size_seen = end;
    else
        row.size_seen = std::max(row.size_seen, end);
    if (moved.value == 0) return {Moved::NoData};
    if (direction == Direction::Out && moved.value < kBlockSize) {
        // A write cut short has met a full disk or a file-size limit, as a write of the
        // rest, which stores nothing, tells for certain.
        const uint16_t rest = uint16_t(kBlockSize - moved.value);
        const auto more = c.rt.dos.write_handle(row.handle, kernel::seg::kData,
                                                uint16_t(data + moved.value), rest);
        const uint16_t stored = more.ok() ? more.value : 0;
        row.size_seen = std::max(row.size_seen, end + stored);
        return {Moved::Bytes, uint16_t(moved.value + stored), more.ok() && stored == 0};
    }
    return {Moved::Bytes, moved.value};
}

// The transfer of block next_block of the request's file.
Moved transfer(Command& c, Direction direction) {
    FileTableEntry* row = c.state.table.find(c.req.name());
    if (row == nullptr) return {Moved::NoData};
    return move_block(c, *row, c.buf.next_block(), direction);
}

// Whether block next_block lies past the end of the request's file, so that a read of it
// must find nothing. Where the file ended before it when last seen, DOS is asked for the
// size (a seek from the end), which costs less than that read; elsewhere the read tells.
bool lies_past_end(Command& c) {
    FileTableEntry* row = c.state.table.find(c.req.name());
    const uint16_t block = c.buf.next_block();
    if (row == nullptr || block == 0 || row->size_seen > block_offset(block)) return false;
    const auto size = c.rt.dos.seek_handle(row->handle, 2, 0);
    if (!size.ok()) return false;
    row->size_seen = size.value;
    return size.value <= block_offset(block);
}

void reset_buffer(Command& c) {
    c.buf.set_prev_block(kNoBlock);
    c.buf.set_cur_block(0);
    c.buf.set_next_block(1);
    c.buf.clear_data();
}

// What a read of block next_block that found nothing gives.
uint8_t no_block_found(Command& c) {
    c.state.read_bytes = 0;
    c.buf.set_next_block(kNoBlock);
    return kernel::ERR_END_OF_FILE;
}

// FCMD_READ_NEXT: block next_block into the buffer, zero padded.
uint8_t read_next(Command& c) {
    const uint16_t block = c.buf.next_block();
    const Moved m = transfer(c, Direction::In);
    switch (m.kind) {
    case Moved::NoData:
        return no_block_found(c);
    case Moved::DosError:
        return uint8_t(m.value);
    case Moved::Bytes:
        break;
    }
    for (uint16_t i = m.value; i < kBlockSize; ++i) c.buf.set_data(i, 0x00);
    c.state.read_bytes = m.value;
    c.buf.set_cur_block(block);
    c.buf.set_prev_block(uint16_t(block - 1));
    c.buf.set_next_block(uint16_t(block + 1));
    return kSuccess;
}

uint8_t read_block(Command& c) {
    c.buf.set_next_block(c.req.block());
    return read_next(c);
}

enum class Written : uint8_t { Whole, Nothing, Partly, Failed };  // Partly: the disk is full

// cur_block written in place.
Written write_in_place(Command& c) {
    c.buf.set_next_block(c.buf.cur_block());
    const Moved m = transfer(c, Direction::Out);
    if (m.kind == Moved::NoData) return Written::Nothing;
    if (m.disk_full) return Written::Partly;
    if (m.kind == Moved::DosError || m.value < kBlockSize) return Written::Failed;
    c.buf.set_next_block(uint16_t(c.buf.cur_block() + 1));
    return Written::Whole;
}

// The block whose write stored nothing is given up; the file is made to end cleanly
// after the last line feed of the block before it.
void recover_from_full_disk(Command& c) {
    const uint16_t prev = c.buf.prev_block();
    c.buf.set_next_block(prev == 0 ? 1 : prev);
    if (read_next(c) != kSuccess) return;
    // A block that holds an end mark ends the text there already: only a line feed in
    // front of its first mark may take the new one, so that nothing behind the mark the
    // file had comes to count as text.
    int from = kBlockSize - 2;
    for (int i = 0; i <= from; ++i) {
        if (c.buf.data(uint16_t(i)) == kEndMark) {
            from = i - 1;
            break;
        }
    }
    uint16_t mark = 1;
    for (int i = from; i >= 0; --i) {
        if (c.buf.data(uint16_t(i)) == kLineFeed) {
            mark = uint16_t(i + 1);
            break;
        }
    }
    c.buf.set_data(mark, kEndMark);
    (void)write_in_place(c);  // the command reports the full disk whatever this gives
}

uint8_t write_block(Command& c) {
    switch (write_in_place(c)) {
    case Written::Whole:
        return kSuccess;
    case Written::Failed:
        return kernel::ERR_WRITE_FAILED;
    case Written::Partly:
        return kernel::ERR_DISK_FULL;
    case Written::Nothing:
        break;
    }
    if (c.after_full_disk == AfterFullDisk::EndTextCleanly) recover_from_full_disk(c);
    return kernel::ERR_DISK_FULL;
}

// The free-space check before a block is written and moved on from. DOS is asked again
// only once the blocks written since the last answer could have used up half of what it
// reported, or a megabyte of them: on a disk with room a check costs more than the write.
// (A disk that another program fills in the meantime is met by the write itself, which
// then stores less than the block.)
constexpr uint64_t kRecheckAfter = 1u << 20;

uint8_t check_free_space(Command& c) { return check_room_for_block(c.rt); }

}  // namespace

uint8_t check_room_for_block(kernel::Runtime& rt) {
    FileServiceState& s = file_service_state(rt);
    const uint64_t written = s.written_since_check + kBlockSize;
    if (written <= s.free_space_seen / 2 && written <= kRecheckAfter) {
        s.written_since_check = written;
        return kSuccess;
    }
    const auto space = rt.dos.disk_space(0);
    s.free_space_seen = 0;
    s.written_since_check = kBlockSize;
    if (!space.ok()) return kernel::ERR_NOT_REGISTERED;
    if (space.value.available_clusters == 0) return kernel::ERR_DISK_FULL;
    s.free_space_seen = uint64_t(space.value.available_clusters) *
                        space.value.sectors_per_cluster * space.value.bytes_per_sector;
    return kSuccess;
}

namespace {

uint8_t write_advance(Command& c) {
    if (const uint8_t refused = check_free_space(c); refused != kSuccess) return refused;

    const uint16_t cur = c.buf.cur_block();
    c.buf.set_next_block(cur);
    const Moved m = transfer(c, Direction::Out);
    if (m.kind == Moved::DosError) return uint8_t(m.value);
    // A write that stored nothing met a full disk (or a file-size limit), which DOS tells
    // as a count of 0; a name that is not open has no disk to be full.
    if (m.kind == Moved::NoData)
        return c.state.table.find(c.req.name()) ? kernel::ERR_DISK_FULL : kernel::ERR_WRITE_FAILED;
    if (m.value < kBlockSize) return kernel::ERR_DISK_FULL;

    c.buf.set_next_block(uint16_t(cur + 1));
    c.buf.clear_data();
    // Mostly a block written at the end of the file: the block after it is not there.
    const uint8_t read = lies_past_end(c) ? no_block_found(c) : read_next(c);
    if (read != kernel::ERR_END_OF_FILE) return read;
    // The end of the file: the zeroed data stands for its new last block.
    c.buf.set_prev_block(cur);
    c.buf.set_cur_block(uint16_t(cur + 1));
    c.buf.set_next_block(uint16_t(cur + 2));
    return kSuccess;
}

// The request's DOS path, or the DOS error that refuses it: a slot number the table has
// no slot for names no directory, and a data file is a file, never a device.
dos::Result<std::string> request_path(Command& c) {
    const auto slot = path_slots(c.rt).text(c.req.path_slot());
    if (!slot) return {{}, dos::err::kPathNotFound};
    std::string path = dos_path(*slot, c.req.name());
    if (dos::device_of(path)) return {{}, dos::err::kAccessDenied};
    return {std::move(path), 0};
}

// The DOS side of FCMD_OPEN and FCMD_CREATE: the handle, or the DOS error as the result.
dos::Result<uint16_t> open_on_dos(Command& c, bool create, bool shared) {
    const auto path = request_path(c);
    dos::Result<uint16_t> handle{0, path.error};
    if (path.ok())
        handle = create ? c.rt.dos.create_file(path.value, 0)
                        : c.rt.dos.open_file(path.value, shared ? kReadWrite | kDenyNone : kReadWrite);
    c.state.last_open_handle = handle.ok() ? handle.value : handle.error;
    return handle;
}

void register_file(Command& c, FileTableEntry& row, uint16_t handle, bool shared) {
    row = FileTableEntry{};
    row.name = c.req.name();
    row.handle = handle;
    row.shared = shared;
    reset_buffer(c);
}

// Whether the file the open or create is for is served to several sessions.
bool opens_shared(Command& c) { return serves_shared_files(c.rt) && template_is_shared(c.rt); }

uint8_t open(Command& c) {
    if (c.req.open_mode() == kRefusedOpenMode) return kernel::ERR_FILE_REQUEST;
    if (const FileTableEntry* row = c.state.table.find(c.req.name())) {
        c.state.last_open_handle = row->handle;
        reset_buffer(c);
        return kSuccess;
    }
    const bool shared = opens_shared(c);
    const auto handle = open_on_dos(c, false, shared);
    if (!handle.ok()) return uint8_t(handle.error);
    FileTableEntry* row = c.state.table.first_free();
    if (row == nullptr) {
        // A file that cannot be registered is closed again: a refused open leaves no
        // host file open behind it.
        (void)c.rt.dos.close_handle(handle.value);  // opened just now, so the close holds
        return kernel::ERR_TOO_MANY_FILES;
    }
    register_file(c, *row, handle.value, shared);
    // A change that a journal holds and the file not yet whole is finished first; of a
    // shared file only while no other session is in a statement on it (whose journal
    // it would be).
    if (const auto path = request_path(c); path.ok()) {
        if (!shared) {
            finish_journal(c.rt, path.value, handle.value);
        } else if (begin_shared_statement(c.rt, row->name, StatementUse::Write) == kSuccess) {
            finish_journal(c.rt, path.value, handle.value);
            end_shared_statement(c.rt, row->name);
        }
    }
    return kSuccess;
}

// A data file made afresh for CREATE_FILE: its block, zeros after the end mark, under a
// temporary name and renamed over the old file, so that a stop leaves the old file or the
// new one whole. The buffer holds the block as the file does.
uint8_t create_ending_text(Command& c, FileTableEntry& row, bool shared) {
    const auto path = request_path(c);
    std::array<uint8_t, kBlockSize> block{};
    block[0] = kEndMark;
    dos::Result<uint16_t> handle{0, path.error};
    if (path.ok()) handle = c.rt.dos.create_file_holding(path.value, block);
    c.state.last_open_handle = handle.ok() ? handle.value : handle.error;
    if (handle.error == dos::err::kInsufficientDiskSpace) return kernel::ERR_DISK_FULL;
    if (!handle.ok()) return uint8_t(handle.error);
    register_file(c, row, handle.value, shared);
    c.buf.set_cur_block(1);
    c.buf.set_next_block(2);
    c.buf.set_data(0, kEndMark);
    row.size_seen = kBlockSize;
    ++c.state.transfers.writes;
    if (shared) c.rt.dos.share_handle(handle.value);  // made: the other sessions may have it
    return kSuccess;
}

uint8_t create(Command& c) {
    const bool ends_text = std::exchange(c.state.create_ends_text, false);
    if (c.state.table.find(c.req.name()) != nullptr) return kernel::ERR_FILE_REQUEST;
    // Before DOS truncates anything: a create that cannot be registered must not empty
    // the file.
    FileTableEntry* row = c.state.table.first_free();
    if (row == nullptr) return kernel::ERR_TOO_MANY_FILES;
    const bool shared = opens_shared(c);
    if (ends_text) return create_ending_text(c, *row, shared);
    const auto handle = open_on_dos(c, true, shared);
    if (!handle.ok()) return uint8_t(handle.error);
    register_file(c, *row, handle.value, shared);

    c.buf.set_cur_block(1);
    c.buf.set_next_block(2);
    const Moved m = move_block(c, *row, 1, Direction::Out);
    if (m.kind == Moved::DosError) return uint8_t(m.value);
    if (m.kind == Moved::NoData || m.value < kBlockSize) return kernel::ERR_DISK_FULL;
    if (shared) c.rt.dos.share_handle(handle.value);  // made: the other sessions may have it
    return kSuccess;
}

uint8_t close(Command& c) {
    FileTableEntry* row = c.state.table.find(c.req.name());
    if (row == nullptr) return kernel::ERR_NOT_REGISTERED;
    if (const uint16_t e = c.rt.dos.close_handle(row->handle); e != 0) return uint8_t(e);
    *row = FileTableEntry{};
    return kSuccess;
}

uint8_t close_all(Command& c) {
    for (FileTableEntry& row : c.state.table.rows) {
        if (!row.in_use()) continue;
        (void)c.rt.dos.close_handle(row.handle);  // the row is freed whatever DOS says
        row = FileTableEntry{};
    }
    return kSuccess;
}

uint8_t new_header(Command& c) {
    for (uint16_t i = 0; i < kNewFileTemplateLength; ++i)
        c.buf.set_data(i, c.rt.data8(uint16_t(kernel::cell::kNewFileTemplate + i)));
    c.buf.set_prev_block(0);
    c.buf.set_cur_block(0);
    c.buf.set_next_block(0);
    return kSuccess;
}

uint8_t nop(Command&) { return kSuccess; }

// The commands of shared files, served for files of kind "S" with --shared-files and
// answered 82h otherwise, as a single machine answers them.
bool served_shared(Command& c) {
    const FileTableEntry* row = c.state.table.find(c.req.name());
    return row != nullptr && row->shared;
}

// FCMD_SHARED_EXTEND: a new empty block at the end of the file, for this session alone
// (the statement that asks holds the file's statement lock), in the buffer.
uint8_t shared_extend(Command& c) {
    if (!served_shared(c)) return kernel::ERR_FILE_REQUEST;
    FileTableEntry* row = c.state.table.find(c.req.name());
    const auto size = c.rt.dos.seek_handle(row->handle, 2, 0);
    if (!size.ok()) return uint8_t(size.error);
    if (const uint8_t refused = check_free_space(c); refused != kSuccess) return refused;
    row->size_seen = size.value;
    const uint16_t last = uint16_t((size.value + kBlockSize - 1) / kBlockSize);
    c.buf.set_prev_block(last == 0 ? kNoBlock : last);
    c.buf.set_cur_block(uint16_t(last + 1));
    c.buf.set_next_block(uint16_t(last + 2));
    c.buf.clear_data();
    c.state.read_bytes = 0;
    return kSuccess;
}

// FCMD_SHARED_WRITE: cur_block written in place, whole.
uint8_t shared_write(Command& c) {
    if (!served_shared(c)) return kernel::ERR_FILE_REQUEST;
    switch (write_in_place(c)) {
    case Written::Whole:
        return kSuccess;
    case Written::Nothing:
    case Written::Partly:
        return kernel::ERR_DISK_FULL;
    case Written::Failed:
        break;
    }
    return kernel::ERR_WRITE_FAILED;
}

uint8_t exclusive(Command& c) {
    if (!served_shared(c)) return kernel::ERR_FILE_REQUEST;
    return take_sole_use(c.rt, c.req.name());
}

uint8_t lock_record_field(Command& c) {
    if (!served_shared(c)) return kernel::ERR_FILE_REQUEST;
    return lock_field(c.rt, c.req.name(), c.req.block(), c.req.lock_pos(), c.req.lock_second());
}

struct CommandRow {
    uint8_t code;
    uint8_t (*run)(Command&);
};

// Every other code is answered with 82h, and so are the shared-file commands (06h, 0Eh,
// 0Fh, 16h) for a file that is not served to several sessions.
constexpr CommandRow kCommands[] = {
    {FCMD_READ_BLOCK, read_block},
    {0x01, open},
    {FCMD_READ_NEXT, read_next},
    {FCMD_WRITE_ADVANCE, write_advance},
    {0x04, close},
    {FCMD_CREATE, create},
    {FCMD_WRITE_BLOCK, write_block},
    {FCMD_NOP, nop},
    {FCMD_OPEN, open},
    {0x0B, open},
    {FCMD_CLOSE, close},
    {FCMD_READ_BLOCK_ALT, read_block},
    {FCMD_NEW_HEADER, new_header},
    {FCMD_CLOSE_ALL, close_all},
    {FCMD_SHARED_EXTEND, shared_extend},
    {FCMD_SHARED_WRITE, shared_write},
    {FCMD_EXCLUSIVE, exclusive},
    {FCMD_LOCK_FIELD, lock_record_field},
};

}  // namespace

FileTableEntry* FileTable::find(const FileName& name) {
    if (FileTableEntry& last = rows[last_found]; last.in_use() && last.name == name) return &last;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].in_use() && rows[i].name == name) {
            last_found = i;
            return &rows[i];
        }
    }
    return nullptr;
}

FileTableEntry* FileTable::first_free() {
    for (FileTableEntry& row : rows)
        if (!row.in_use()) return &row;
    return nullptr;
}

std::string dos_path(std::span<const uint8_t, kPathSlotLength> slot, const FileName& name) {
    std::string path;
    std::size_t length = slot.size();
    while (length > 0 && slot[length - 1] == ' ') --length;
    path.assign(slot.begin(), slot.begin() + std::ptrdiff_t(length));
    if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
    for (uint16_t i = 0; i < kNameCharacters; ++i)
        if (name[i] != ' ') path += char(name[i]);
    path += '.';
    for (uint16_t i = kNameCharacters; i < kNameCharacters + kExtensionCharacters; ++i) {
        if (name[i] == ' ') break;
        path += char(name[i]);
    }
    return path.substr(0, path.find('\0'));
}

uint8_t write_blocks_together(kernel::Runtime& rt, uint16_t request,
                              std::span<const ChangedBlock> blocks) {
    Command c(rt, request, AfterFullDisk::LeaveAlone);
    FileTableEntry* row = c.state.table.find(c.req.name());
    const auto path = request_path(c);
    if (row == nullptr || !path.ok()) return kernel::ERR_WRITE_FAILED;
    c.state.transfers.writes += blocks.size();
    uint8_t result = write_through_journal(rt, path.value, row->handle, blocks);
    if (result == dos::err::kFileNotFound) result = kernel::ERR_FILE_NOT_FOUND;
    for (const ChangedBlock& b : blocks)
        row->size_seen = std::max(row->size_seen, uint32_t(b.number) * kBlockSize);
    return result;
}

uint8_t order_writes(kernel::Runtime& rt, uint16_t request) {
    if (!rt.dos.settings().sync_ordered_writes) return kSuccess;
    const FileRequest req(rt, request);
    const FileTableEntry* row = file_service_state(rt).table.find(req.name());
    if (row == nullptr) return kSuccess;
    return uint8_t(rt.dos.commit_handle(row->handle));
}

uint8_t file_service(kernel::Runtime& rt, uint16_t request, AfterFullDisk after_full_disk) {
    Command c(rt, request, after_full_disk);
    const uint8_t code = c.req.command();
    const auto* row = std::find_if(std::begin(kCommands), std::end(kCommands),
                                   [code](const CommandRow& r) { return r.code == code; });
    uint8_t result = row == std::end(kCommands) ? kernel::ERR_FILE_REQUEST : row->run(c);
    if (result == dos::err::kFileNotFound) result = kernel::ERR_FILE_NOT_FOUND;
    c.req.set_data_ptr(c.buf.data_address());
    c.req.set_result(result);
    if (c.buf.prev_block() == 0) c.buf.set_prev_block(kNoBlock);
    return result;
}

}  // namespace korvante::fileservice
