#pragma once
// Blocks and sizes of the files this session holds alone, kept in memory so that reading
// them, and asking for their size, makes no host call. The file table uses it only for a
// file whose open lock this session holds alone (dos/open_locks.h): no other session can
// open such a file, and every write and change of size this session makes goes through the
// file table, which tells the cache once the host has done it. Writes still go to the host
// at once (written through): the cache then holds what the file holds. A file shared with
// other sessions is never in it, and a file leaves it when it is shared or closed.
//
// Bounded: kSlots blocks of kBlockBytes (256 KB) at most, the least recently used given up
// first; a slot's memory is taken the first time it is used, so a session that reads
// small files holds only their blocks.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

#include "dos/open_locks.h"

namespace korvante::dos {

class BlockCache {
public:
    static constexpr uint32_t kBlockBytes = 4096;
    static constexpr std::size_t kSlots = 64;
    // A read larger than this goes to the host as it is.
    static constexpr std::size_t kLargestCachedRead = 4 * kBlockBytes;

    using Pieces = std::span<const std::span<uint8_t>>;
    // Reads the pieces in order from the file at `at`, filling missing blocks from fd.
    // Returns the count read (short at the end of the file), or -1 with errno set.
    ssize_t read(const HostFileKey& file, int fd, uint64_t at, Pieces into);
    // The file's size: known, or asked of the host once (fstat). Empty when the host fails.
    std::optional<uint64_t> size(const HostFileKey& file, int fd);

    // After the host stored the first `count` bytes of the pieces at `at`.
    void wrote(const HostFileKey& file, uint64_t at, Pieces from, std::size_t count);
    // After the host set the file's size.
    void resized(const HostFileKey& file, uint64_t size);
    // When the file may have changed in a way the cache cannot follow (a failed write), is
    // shared or closed: it is read from the host next time.
    void forget_file(const HostFileKey& file);
    void clear();

private:
    struct BlockKey {
        HostFileKey file;
        uint64_t block;
        bool operator==(const BlockKey&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const HostFileKey& k) const noexcept {
            return std::size_t(k.first) * 0x9E3779B97F4A7C15ull ^ std::size_t(k.second);
        }
        std::size_t operator()(const BlockKey& k) const noexcept {
            return (*this)(k.file) ^ (std::size_t(k.block) * 0xC2B2AE3D27D4EB4Full);
        }
    };
    struct Slot {
        bool in_use = false;
        BlockKey key{};
        uint32_t length = 0;  // the file's bytes in the block: less than a block at its end
        uint64_t last_used = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };

    // The slot holding the block, loaded from fd when missing; null when the host read fails.
    Slot* block(const BlockKey& key, int fd);
    // Every cached block of the file made as long as a file of `size` bytes has it: cut,
    // dropped past the end, or grown with the zeros a longer file reads there.
    void fit_blocks(const HostFileKey& file, uint64_t size);
    void drop(Slot& slot);

    std::array<Slot, kSlots> slots_;
    std::unordered_map<BlockKey, std::size_t, KeyHash> where_;
    std::unordered_map<HostFileKey, uint64_t, KeyHash> sizes_;
    std::size_t last_slot_ = 0;  // tried first: reads run on through a block
    uint64_t clock_ = 0;
};

}  // namespace korvante::dos
