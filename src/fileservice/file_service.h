#pragma once
// The file service: the table of open files, DOS paths built from a path slot and a file
// name, and whole blocks moved between a file and a BlockBuffer, one DOS seek and one DOS
// read or write a block. Every command answers with a one-byte result in the request;
// the service never raises an error itself.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fileservice/change_journal.h"
#include "fileservice/file_request.h"
#include "fileservice/path_slots.h"
#include "kernel/runtime.h"

namespace korvante::fileservice {

inline constexpr uint16_t kFileTableRows = 20;

// One open file: its name (first byte 00h = the row is free) and its DOS handle. The table
// is keyed by the name alone; the directory is not part of the key.
struct FileTableEntry {
    FileName name{};
    uint16_t handle = 0;
    // How long the file was when the service last saw it: after its own transfers, or as
    // DOS told it. Only a guide to where asking DOS for the size costs less than a read
    // that finds nothing; another handle or program may have changed the file since.
    uint32_t size_seen = 0;
    // A file of kind "S" served to several sessions (fileservice/shared_files.h): whether
    // it is, whether this session has it in sole use, and whether a statement holds its
    // statement lock now.
    bool shared = false;
    bool sole = false;
    bool in_statement = false;
    bool in_use() const { return name[0] != 0x00; }
};

struct FileTable {
    // The first row in use whose name equals all 11 bytes, or null.
    FileTableEntry* find(const FileName& name);
    FileTableEntry* first_free();

    std::array<FileTableEntry, kFileTableRows> rows{};
    // The row found last, tried first: a statement's requests name the same file. A name
    // is in one row at most, since it is entered only where find() has not found it.
    std::size_t last_found = 0;
};

// The blocks the service has moved through DOS: one host read or write each.
struct BlockTransfers {
    uint64_t reads = 0;
    uint64_t writes = 0;
};

struct FileServiceState {
    FileTable table;
    // The handle FCMD_OPEN or FCMD_CREATE found or got, or the DOS error number of the
    // open that failed; read by OPEN_FILE and CREATE_FILE.
    uint16_t last_open_handle = 0;
    // How many bytes of the file the last block read brought in: kBlockSize, fewer for a
    // last block that ends early (the rest of the buffer is zero padding, not the file's),
    // 0 when the read found no block.
    uint16_t read_bytes = 0;
    // The free space DOS reported at the last check before a block was written on, and
    // the bytes written by such moves since.
    uint64_t free_space_seen = 0;
    uint64_t written_since_check = 0;
    BlockTransfers transfers;
    // Set by CREATE_FILE for a data file of its own (not shared): the next FCMD_CREATE
    // makes the file with the end mark at the start of its block, in one step, so that no
    // stop leaves it empty or without the mark. FCMD_CREATE clears it.
    bool create_ends_text = false;
};

inline FileServiceState& file_service_state(kernel::Runtime& rt) {
    return rt.state<FileServiceState>();
}

// The DOS path of a file: the slot's text without its trailing blanks and with a
// backslash after it unless it is empty or ends in "\" or ":", then the eight name
// characters with every blank dropped, ".", and the extension up to its first blank. DOS
// reads the path up to a zero byte, and so it ends at the first one.
std::string dos_path(std::span<const uint8_t, kPathSlotLength> slot, const FileName& name);

// What FCMD_WRITE_BLOCK does after a write that stored nothing: make a text file end
// cleanly after the last line feed of the block before (the data files' recovery), or
// leave the file as it is (index files, whose blocks are no text: a mark written into
// one would damage its entries).
enum class AfterFullDisk : uint8_t { EndTextCleanly, LeaveAlone };

// Blocks of the request's file written in place as one change, through a journal that the
// next open finishes should the process stop on the way (fileservice/change_journal.h).
// Returns 00h, 14h when there is no room for the journal, or what failed.
uint8_t write_blocks_together(kernel::Runtime& rt, uint16_t request,
                              std::span<const ChangedBlock> blocks);

// Where writes must reach the disk in their order (--sync): what was written to the
// request's file is on the disk before this returns. Without --sync, and for a name that
// is not open, it does nothing. Returns 00h or the DOS error.
uint8_t order_writes(kernel::Runtime& rt, uint16_t request);

// The free-space check of FCMD_WRITE_ADVANCE before a block is written and moved on
// from: 00h, 14h when the default drive has no free cluster, FFh when it is invalid. DOS
// is asked again only once the blocks written since its last answer could have used up
// half of what it reported, or a megabyte of them.
uint8_t check_room_for_block(kernel::Runtime& rt);

// Runs the command of the FileRequest at `request` (an address in the data area), writes
// req_result and req_data_ptr and returns the result: 00h for success.
uint8_t file_service(kernel::Runtime& rt, uint16_t request,
                     AfterFullDisk after_full_disk = AfterFullDisk::EndTextCleanly);

}  // namespace korvante::fileservice
