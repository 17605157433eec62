#pragma once
// The blocks that one change of an index file writes, gathered first and written last in
// an order in which each single write leaves the index sound: a block is whole on the
// disk before any block names it, and the block whose write makes the change visible goes
// last. A statement that fails on the way has written nothing.

#include <array>
#include <cstdint>
#include <vector>

#include "datafile/index_search.h"

namespace korvante::datafile {

class IndexWrites {
public:
    explicit IndexWrites(IndexFile& index) : index_(index) {}

    // The index_buffer's block as it now stands, to be written; a block gathered twice (a
    // leaf chain that comes back to a block it has passed) is a damaged index: 4Ch.
    void gather_buffer();
    // A block of the index to be written with the given bytes.
    void gather(uint16_t block, const std::array<uint8_t, kIndexBlockSize>& bytes);
    // The gathered blocks written in the reverse of the order they were gathered (with
    // --sync, each on the disk before the next), through the index_buffer, which is left
    // empty. A failure is 4Ch, or the file service's result where a block past the end of
    // the file does not fit on the disk.
    void write_last_gathered_first();
    // The gathered bytes of `block`: an earlier gathering of this change, which reads of
    // the file do not show yet.
    const std::array<uint8_t, kIndexBlockSize>* gathered(uint16_t block) const;

private:
    struct Block {
        uint16_t number;
        std::array<uint8_t, kIndexBlockSize> bytes;
    };
    IndexFile& index_;
    std::vector<Block> blocks_;
};

}  // namespace korvante::datafile
