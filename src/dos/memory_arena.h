#pragma once
// DOS memory: a chain of memory control blocks in emulated memory, as DOS keeps it, from
// the arena's first block up to the top of conventional memory at A000h.
//
// Each block is one control paragraph followed by its data; segments handed to programs
// are of the first data paragraph. Allocation is first fit; free neighbours are joined
// as the chain is walked.

#include <cstdint>

#include "dos/dos_error.h"
#include "machine/memory.h"

namespace korvante::dos {

// The control paragraph in front of every block.
namespace mcb {
inline constexpr uint16_t kSignature = 0x00;  // 'M' inside the chain, 'Z' for the last block
inline constexpr uint16_t kOwner = 0x01;      // word: PSP segment of the owner, 0 = free
inline constexpr uint16_t kSize = 0x03;       // word: data paragraphs
inline constexpr uint16_t kName = 0x08;       // 8 bytes: owner's name (DOS 4 and later)
inline constexpr uint8_t kMiddle = 'M';
inline constexpr uint8_t kLast = 'Z';
inline constexpr uint16_t kOwnerFree = 0;
inline constexpr uint16_t kOwnerDos = 0x0008;
}  // namespace mcb

// A typed view of the control paragraph at a segment.
class MemoryControlBlock {
public:
    MemoryControlBlock(machine::Memory& memory, uint16_t segment)
        : memory_(memory), segment_(segment) {}
    uint16_t segment() const { return segment_; }
    uint16_t data_segment() const { return uint16_t(segment_ + 1); }
    uint8_t signature() const { return memory_.read8(segment_, mcb::kSignature); }
    uint16_t owner() const { return memory_.read16(segment_, mcb::kOwner); }
    uint16_t size() const { return memory_.read16(segment_, mcb::kSize); }
    bool last() const { return signature() == mcb::kLast; }
    bool valid() const { return signature() == mcb::kMiddle || signature() == mcb::kLast; }
    bool free() const { return owner() == mcb::kOwnerFree; }
    uint32_t next_segment() const { return uint32_t(segment_) + 1 + size(); }
    void write(bool is_last, uint16_t owner, uint16_t size) {
        memory_.write8(segment_, mcb::kSignature, is_last ? mcb::kLast : mcb::kMiddle);
        memory_.write16(segment_, mcb::kOwner, owner);
        memory_.write16(segment_, mcb::kSize, size);
        memory_.fill(segment_, 5, 3, 0);
    }
    void set_owner(uint16_t owner) { memory_.write16(segment_, mcb::kOwner, owner); }

private:
    machine::Memory& memory_;
    uint16_t segment_;
};

class MemoryArena {
public:
    static constexpr uint16_t kMemoryTop = 0xA000;

    explicit MemoryArena(machine::Memory& memory) : memory_(memory) {}

    // Makes the chain one free block from first_mcb up to the memory top.
    void reset(uint16_t first_mcb);
    // Gives the block at a fixed place to owner (used to lay out the environment and the
    // PSP at start); the block must lie inside a free block.
    [[nodiscard]] uint16_t claim(uint16_t data_segment, uint16_t paragraphs, uint16_t owner);

    // DOS 48h, 49h, 4Ah. Failures: 07h for a broken chain, 08h with the largest size
    // available in value, 09h for a segment that is not a block of the chain.
    Result<uint16_t> allocate(uint16_t paragraphs, uint16_t owner);
    [[nodiscard]] uint16_t free_block(uint16_t data_segment);
    Result<uint16_t> resize(uint16_t data_segment, uint16_t paragraphs);

    uint16_t first_mcb() const { return first_; }

private:
    // Finds the control block of a data segment by walking the chain; 0 when it is not
    // one, and sets broken when the chain itself is damaged.
    uint16_t find(uint16_t data_segment, bool& broken);
    // Joins the free blocks that follow a free block into it.
    void join_following_free(MemoryControlBlock block);
    void split(MemoryControlBlock block, uint16_t paragraphs);

    machine::Memory& memory_;
    uint16_t first_ = 0;
};

}  // namespace korvante::dos
