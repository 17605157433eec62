#pragma once
// What the data-file statements keep in C++: the cells of the statement in progress, and
// between statements only the records of the block buffers (their identities,
// current_shared_buffer, share_mode), copies of index files' branch blocks and the leaf
// blocks each index position has passed. The buffers themselves, the request and the
// working copy of the FileControlBlock lie in emulated memory (fileservice/file_area.h).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "datafile/file_control_block.h"
#include "datafile/leaf_trail.h"
#include "fileservice/block_buffer.h"
#include "fileservice/file_area.h"
#include "fileservice/file_request.h"
#include "kernel/runtime.h"

namespace korvante::datafile {

// The 13 bytes that tell files apart in a buffer: fcb_name and the first two bytes of
// fcb_reserved, as the FileRequest carried them when the block came in.
using FileIdentity = std::array<uint8_t, fileservice::req::kIdentityLength>;

// share_mode FFh: the shared-file translation is off.
inline constexpr uint8_t kShareOff = 0xFF;

// The 16-byte name field of a module load: eight name characters, then the eight of
// module_extension.
using ModuleName = std::array<uint8_t, 16>;
// Finds a module and reads it into place; on success sets entry to its code_load_offset.
// The composition installs it (install_module_loader).
using ModuleLoader = bool (*)(kernel::Runtime& rt, const ModuleName& name, uint16_t& entry);

// The branch blocks of one index file (by path slot and identity) that searches have read
// since it was opened, by block number.
struct BranchBlocks {
    uint8_t path_slot = 0;
    FileIdentity ident{};
    std::unordered_map<uint16_t, std::array<uint8_t, fileservice::kBlockSize>> blocks;
};

// The leaf blocks that the index position of one FileControlBlock (by its address, and
// the path slot and identity of its file) has passed since its last descent (OPEN_FILE or
// FIND_KEY with a key): FIND_KEY with FFh walks on from statement to statement, and a
// damaged chain that comes back to a block passed ends the walk with an error.
struct WalkTrail {
    uint16_t fcb_address = 0;
    uint8_t path_slot = 0;
    FileIdentity ident{};
    uint16_t at_block = 0;  // the block the position stood in after the last statement
    LeafTrail passed;
};

struct DatafileState {
    // The statement in progress.
    uint8_t stmt_index = 0;   // low nibble of the opcode
    uint8_t stmt_flags = 0;
    uint16_t fcb_address = 0;
    uint8_t file_error_code = 0;
    uint16_t last_descriptor = 0;
    uint8_t stmt_status = 0;
    // The request result of an index-block read that failed, for OPEN_FILE's error path.
    std::optional<uint8_t> index_read_result;

    // The buffers.
    uint16_t current_shared_buffer = fileservice::area::kSharedBufferA;
    uint8_t share_mode = kShareOff;
    std::array<uint8_t, fcb::kSavedLength> fcb_save{};
    // buffer_ident of each buffer that has held a block, by the buffer's address.
    std::map<uint16_t, FileIdentity> buffer_idents;
    // Where the file's bytes end in a buffer's block, for the blocks that end early: the
    // last block of a file that is not a whole block long, and the empty block that stands
    // for one past the end. A buffer not listed holds a whole block of its file.
    std::map<uint16_t, uint8_t> file_bytes;

    // Copies of branch blocks of the index files, kept from the read after an open.
    std::vector<BranchBlocks> branch_blocks;
    // The trails of the index positions, the one used last at the back.
    std::vector<WalkTrail> walk_trails;

    ModuleLoader module_loader = nullptr;
};

inline DatafileState& datafile_state(kernel::Runtime& rt) { return rt.state<DatafileState>(); }

}  // namespace korvante::datafile
