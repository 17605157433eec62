#pragma once
// The blocks that one change of an index file writes, gathered first and written last in
// an order in which each single write leaves the index sound: a block is whole on the
// disk before any block names it, and the block whose write makes the change visible goes
// last. The blocks of a leaf chain that a shift carries entries along (two or more) are
// one change that no order makes safe, and go through a journal (change_journal.h). A
// statement that fails on the way has written nothing.

#include <array>
#include <cstdint>
#include <vector>

#include "datafile/index_search.h"

namespace korvante::datafile {

class IndexWrites {
public:
    explicit IndexWrites(IndexFile& index) : index_(index) {}

    // The index_buffer's block as it now stands, to be written; a block gathered twice (a
    // leaf chain that comes back to a block it has passed) is a damaged index: 4Ch. A
    // block of the chain a shift goes along is Chain; one that no entry of the shift
    // reaches (the header, a new block) is Apart.
    enum class Part : uint8_t { Chain, Apart };
    void gather_buffer(Part part = Part::Chain);
    // A block of the index to be written with the given bytes.
    void gather(uint16_t block, const std::array<uint8_t, kIndexBlockSize>& bytes,
                Part part = Part::Apart);
    // The gathered blocks written in the reverse of the order they were gathered (with
    // --sync, each on the disk before the next), through the index_buffer, which is left
    // empty; two or more blocks of the chain last, together, through the journal. A
    // failure is 4Ch, or the file service's result where a block past the end of the file,
    // or the journal, does not fit on the disk.
    void write_last_gathered_first();
    // The gathered bytes of `block`: an earlier gathering of this change, which reads of
    // the file do not show yet.
    const std::array<uint8_t, kIndexBlockSize>* gathered(uint16_t block) const;

private:
    struct Block {
        uint16_t number;
        std::array<uint8_t, kIndexBlockSize> bytes;
        Part part;
    };
    void write_one(const Block& b);
    IndexFile& index_;
    std::vector<Block> blocks_;
};

}  // namespace korvante::datafile
