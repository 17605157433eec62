#pragma once
// A change of several blocks of a file that no order of writes can make safe (a record
// rewritten across two blocks, entries carried along a leaf chain from block to block)
// goes through a small journal: the new contents of every block, written whole into a file
// beside it (its name with "$" as the last character of the extension) before any block is
// written in place, and removed once they all are. The next open of the file writes the
// blocks of a whole journal again and removes it; a journal cut short is removed, for the
// change never began, and so is one whose blocks the file no longer holds as they were
// before the change or after it (the file was made afresh since).

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fileservice/block_buffer.h"
#include "kernel/runtime.h"

namespace korvante::fileservice {

struct ChangedBlock {
    uint16_t number = 0;
    std::array<uint8_t, kBlockSize> bytes{};
};

// The most blocks one journal holds.
inline constexpr std::size_t kJournalBlocks = 16;

// The journal's DOS path beside the file's.
std::string journal_path(const std::string& file_path);

// The blocks written into the file open as `handle` (its DOS path `file_path`) through a
// journal. Returns 00h; 14h when the disk has no room for the journal (nothing of the
// change is written then); the DOS error or 20h when a write fails. Once the journal is
// whole, a failure on the way leaves it for the next open to finish the change.
uint8_t write_through_journal(kernel::Runtime& rt, const std::string& file_path, uint16_t handle,
                              std::span<const ChangedBlock> blocks);

// At the open of a file: the change of a whole journal written into it, and the journal
// removed.
void finish_journal(kernel::Runtime& rt, const std::string& file_path, uint16_t handle);

}  // namespace korvante::fileservice
