#include "dos/memory_arena.h"

#include <algorithm>

namespace korvante::dos {

// One paragraph goes to the control block itself: from 1000h the size is A000h - 1000h - 1 =
// 8FFFh, and next_segment gives A000h.
void MemoryArena::reset(uint16_t first_mcb) {
    first_ = first_mcb;
    MemoryControlBlock(memory_, first_).write(true, mcb::kOwnerFree,
                                              uint16_t(kMemoryTop - first_mcb - 1));
}

void MemoryArena::split(MemoryControlBlock block, uint16_t paragraphs) {
    // The rest of the block becomes a free block after it, when there is room for one.
    if (block.size() <= paragraphs) return;
    // Cutting a 10h block at 1000h to 4 puts the tail at 1005h with Bh paragraphs. A surplus of
    // one paragraph leaves a free block of size 0.
    const uint16_t rest = uint16_t(block.size() - paragraphs - 1);
    // Read before the block is rewritten as a middle one, since the tail inherits the end mark.
    const bool was_last = block.last();
    MemoryControlBlock tail(memory_, uint16_t(block.segment() + 1 + paragraphs));
    tail.write(was_last, mcb::kOwnerFree, rest);
    block.write(false, block.owner(), paragraphs);
    join_following_free(tail);
}

// Keeps the block's owner, so resize can also use it to grow a block in use.
void MemoryArena::join_following_free(MemoryControlBlock block) {
    while (!block.last() && block.next_segment() < kMemoryTop) {
        MemoryControlBlock next(memory_, uint16_t(block.next_segment()));
        if (!next.valid() || !next.free()) return;
        const uint32_t joined = uint32_t(block.size()) + 1 + next.size();
        if (joined > 0xFFFF) return;
        block.write(next.last(), block.owner(), uint16_t(joined));
    }
}

uint16_t MemoryArena::claim(uint16_t data_segment, uint16_t paragraphs, uint16_t owner) {
    // The 32-bit segment cannot wrap on a damaged size, so the walk ends at the memory top instead
    // of starting over.
    for (uint32_t seg = first_; seg < kMemoryTop;) {
        MemoryControlBlock block(memory_, uint16_t(seg));
        if (!block.valid()) return err::kArenaTrashed;
        const uint32_t start = block.data_segment();
        const uint32_t end = start + block.size();
        if (data_segment >= start && data_segment <= end && block.free()) {
            if (uint32_t(data_segment) + paragraphs > end) return err::kInsufficientMemory;
            // The paragraphs in front stay a free block of their own.
            if (data_segment > start) split(block, uint16_t(data_segment - start - 1));
            // With start 1001h and data_segment 1010h the front keeps Eh paragraphs, so split has
            // just written a control block at 100Fh, where this view looks.
            MemoryControlBlock claimed(memory_, uint16_t(data_segment - 1));
            claimed.set_owner(owner);
            split(claimed, paragraphs);
            return 0;
        }
        if (block.last()) break;
        seg = block.next_segment();
    }
    return err::kInsufficientMemory;
}

Result<uint16_t> MemoryArena::allocate(uint16_t paragraphs, uint16_t owner) {
    uint16_t largest = 0;
    for (uint32_t seg = first_; seg < kMemoryTop;) {
        MemoryControlBlock block(memory_, uint16_t(seg));
        if (!block.valid()) return {0, err::kArenaTrashed};
        if (block.free()) {
            // Joining before the size test lets neighbours freed separately serve one request, and
            // makes largest count them together.
            join_following_free(block);
            if (block.size() >= paragraphs) {
                block.set_owner(owner);
                split(block, paragraphs);
                return {block.data_segment(), 0};
            }
            largest = std::max(largest, block.size());
        }
        if (block.last()) break;
        seg = block.next_segment();
    }
    return {largest, err::kInsufficientMemory};
}

uint16_t MemoryArena::find(uint16_t data_segment, bool& broken) {
    broken = false;
    for (uint32_t seg = first_; seg < kMemoryTop;) {
        MemoryControlBlock block(memory_, uint16_t(seg));
        if (!block.valid()) {
            broken = true;
            return 0;
        }
        if (block.data_segment() == data_segment) return block.segment();
        if (block.last()) break;
        seg = block.next_segment();
    }
    return 0;
}

// Only following blocks are joined here; a free block in front absorbs this one when allocate next
// walks past it.
uint16_t MemoryArena::free_block(uint16_t data_segment) {
    bool broken = false;
    const uint16_t at = find(data_segment, broken);
    if (broken) return err::kArenaTrashed;
    if (at == 0) return err::kInvalidBlock;
    MemoryControlBlock block(memory_, at);
    block.set_owner(mcb::kOwnerFree);
    join_following_free(block);
    return 0;
}

Result<uint16_t> MemoryArena::resize(uint16_t data_segment, uint16_t paragraphs) {
    bool broken = false;
    const uint16_t at = find(data_segment, broken);
    if (broken) return {0, err::kArenaTrashed};
    if (at == 0) return {0, err::kInvalidBlock};
    MemoryControlBlock block(memory_, at);
    if (paragraphs <= block.size()) {
        split(block, paragraphs);
        return {data_segment, 0};
    }
    // Growing takes free blocks that follow; a failed grow leaves the block as it was.
    uint32_t available = block.size();
    for (uint32_t seg = block.next_segment(); !block.last() && seg < kMemoryTop;) {
        MemoryControlBlock next(memory_, uint16_t(seg));
        if (!next.valid()) return {0, err::kArenaTrashed};
        if (!next.free()) break;
        available += 1u + next.size();
        if (next.last()) break;
        seg = next.next_segment();
    }
    if (available < paragraphs) return {uint16_t(std::min<uint32_t>(available, 0xFFFF)),
                                        err::kInsufficientMemory};
    join_following_free(block);
    split(block, paragraphs);
    return {data_segment, 0};
}

}  // namespace korvante::dos
