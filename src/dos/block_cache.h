#pragma once
// Blocks and sizes of the files this session holds alone, kept in memory so that reading
// them, and asking for their size, makes no host call. The file table uses it only for a
// file whose open lock this session holds alone (dos/open_locks.h): no other session can
// open such a file, and every write and change of size this session makes goes through the
// file table, which tells the cache once the host has done it. Writes still go to the host
// at once (written through): the cache then holds what the file holds. A file shared with
// other sessions is never in it, and a file leaves it when it is shared or closed.
//
// Bounded: its size (256 KB unless the session sets another) is taken in sets of kWays
// slots of kBlockBytes, rounded down to whole sets, and at least one; a size of 0 holds
// nothing and every read goes to the host. A block has its place in one set, and there
// the least recently used block gives way. The slots are made with the cache; a slot's
// memory is taken the first time it is used, so a session that reads small files holds
// only their blocks, whatever the size.
//
// A block is brought in at its first read while its set has a free slot: it displaces
// nothing, so a cache that can hold the whole file takes every block the first time it
// is read (a key look-up's leaf and record come from memory after that). Once its set is
// full, a block is brought in by a read that goes on where the file's two reads before it
// ended, one after the other (a file read through: records in turn, a chain of index
// blocks), or by a second read of it while its set remembers the first (the set keeps the
// names of its last kWays blocks read past the cache: a header or a branch block read at
// every statement). Any other read of a block that is not in the cache, a key look-up's
// leaf or record somewhere in a file larger than the cache, goes to the host as before,
// for just its bytes: such a block would seldom be read again before it gave way.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dos/open_locks.h"

namespace korvante::dos {

class BlockCache {
public:
    static constexpr uint32_t kBlockBytes = 4096;
    static constexpr std::size_t kWays = 4;
    static constexpr std::size_t kSetBytes = kWays * kBlockBytes;
    static constexpr std::size_t kDefaultBytes = 256 * 1024;
    // The largest size a session may set: 64 MB, whose slots, before any block is read,
    // take some 1.3 MB (80 bytes a block).
    static constexpr std::size_t kLargestBytes = std::size_t(64) * 1024 * 1024;

    // `bytes` at most kLargestBytes; 0 makes a cache that holds nothing.
    explicit BlockCache(std::size_t bytes = kDefaultBytes);
    // Whether it holds anything at all: false for a size of 0.
    bool enabled() const { return sets_ != 0; }
    // The blocks it holds at most.
    std::size_t slots() const { return slots_.size(); }
    // A read larger than this goes to the host as it is.
    static constexpr std::size_t kLargestCachedRead = 4 * kBlockBytes;

    // A cache that is not enabled() holds no file: its owner reads and sizes from the host
    // and calls neither read nor size.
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
    struct Slot {
        bool in_use = false;
        BlockKey key{};
        uint32_t length = 0;  // the file's bytes in the block: less than a block at its end
        uint64_t last_used = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };

    struct KnownSize {
        HostFileKey file;
        uint64_t size;
        uint64_t read_end = ~uint64_t(0);  // where the last read ended, none yet
        uint8_t in_turn = 0;               // reads so far that went on from the one before
    };

    // The slot holding the block, loaded from fd when missing and `load`; null when the
    // host read fails (errno set) or when the block is missing and not to be loaded
    // (errno 0).
    Slot* block(const BlockKey& key, uint64_t file_size, bool load, int fd);
    // Whether the block was read past the cache lately; remembers it otherwise.
    bool read_lately(const BlockKey& key);
    // The first slot of the block's set: consecutive blocks of a file lie in turn in the
    // sets.
    std::size_t set_start(const BlockKey& key) const;
    Slot* find(const BlockKey& key);
    KnownSize* known_size(const HostFileKey& file);
    // Every cached block of the file made as long as a file of `size` bytes has it: cut,
    // dropped past the end, or grown with the zeros a longer file reads there.
    void fit_blocks(const HostFileKey& file, uint64_t size);
    void drop(Slot& slot);

    uint32_t sets_ = 0;
    std::vector<Slot> slots_;  // sets_ * kWays, made with the cache
    // The blocks last read past the cache, kWays for each set, in turn.
    std::vector<BlockKey> passed_;
    std::vector<uint8_t> next_passed_;
    std::vector<KnownSize> sizes_;  // a few files: as many as the session has open alone
    Slot* last_slot_ = nullptr;     // tried first: reads run on through a block
    uint64_t clock_ = 0;
};

}  // namespace korvante::dos
