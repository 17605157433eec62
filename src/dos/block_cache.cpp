#include "dos/block_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/eintr_retry.h"

namespace korvante::dos {

namespace {

uint64_t start_of(uint64_t block) { return block * BlockCache::kBlockBytes; }

// The bytes of a block that a file of `size` bytes has.
uint32_t length_in(uint64_t block, uint64_t size) {
    const uint64_t start = start_of(block);
    return start >= size ? 0 : uint32_t(std::min<uint64_t>(BlockCache::kBlockBytes, size - start));
}

}  // namespace

BlockCache::BlockCache(std::size_t bytes)
    : sets_(bytes == 0 ? 0 : uint32_t(std::max<std::size_t>(1, bytes / kSetBytes))),
      slots_(std::size_t(sets_) * kWays), passed_(slots_.size()), next_passed_(sets_) {}

std::size_t BlockCache::set_start(const BlockKey& key) const {
    const std::size_t file = std::size_t(key.file.first) * 0x9E3779B97F4A7C15ull ^
                             std::size_t(key.file.second) * 0xC2B2AE3D27D4EB4Full;
    return std::size_t(uint32_t((file >> 32) + key.block) % sets_) * kWays;
}

BlockCache::Slot* BlockCache::find(const BlockKey& key) {
    Slot* set = &slots_[set_start(key)];
    for (std::size_t i = 0; i < kWays; ++i)
        if (set[i].in_use && set[i].key == key) return &set[i];
    return nullptr;
}

BlockCache::KnownSize* BlockCache::known_size(const HostFileKey& file) {
    for (KnownSize& k : sizes_)
        if (k.file == file) return &k;
    return nullptr;
}

std::optional<uint64_t> BlockCache::size(const HostFileKey& file, int fd) {
    if (const KnownSize* known = known_size(file)) return known->size;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    sizes_.push_back({file, uint64_t(st.st_size)});
    return uint64_t(st.st_size);
}

bool BlockCache::read_lately(const BlockKey& key) {
    const std::size_t start = set_start(key);
    for (std::size_t i = start; i < start + kWays; ++i)
        if (passed_[i] == key) return true;
    uint8_t& next = next_passed_[start / kWays];
    passed_[start + next] = key;
    next = uint8_t((next + 1) % kWays);
    return false;
}

BlockCache::Slot* BlockCache::block(const BlockKey& key, uint64_t file_size, bool load, int fd) {
    if (last_slot_ != nullptr && last_slot_->in_use && last_slot_->key == key) {
        last_slot_->last_used = ++clock_;
        return last_slot_;
    }
    if (Slot* s = find(key)) {
        s->last_used = ++clock_;
        last_slot_ = s;
        return s;
    }
    errno = 0;
    Slot* set = &slots_[set_start(key)];
    Slot* victim = &set[0];
    for (std::size_t i = 0; i < kWays && victim->in_use; ++i)
        if (!set[i].in_use || set[i].last_used < victim->last_used) victim = &set[i];
    // A free slot displaces nothing; a full set takes the block only when it is read in
    // turn or again.
    if (victim->in_use && !read_lately(key) && !load) return nullptr;
    Slot& s = *victim;
    s.in_use = false;
    if (!s.bytes) s.bytes = std::make_unique<uint8_t[]>(kBlockBytes);
    // As much of the block as the file has, so that the block and the size agree.
    const uint32_t wanted = length_in(key.block, file_size);
    uint32_t length = 0;
    while (length < wanted) {
        const ssize_t n = retry_on_eintr([&] {
            return ::pread(fd, s.bytes.get() + length, wanted - length,
                           off_t(start_of(key.block) + length));
        });
        if (n < 0) return nullptr;  // errno says why
        if (n == 0) break;  // shorter than it was: what is there is the block
        length += uint32_t(n);
    }
    s.in_use = true;
    s.key = key;
    s.length = length;
    s.last_used = ++clock_;
    last_slot_ = &s;
    return &s;
}

ssize_t BlockCache::read(const HostFileKey& file, int fd, uint64_t at, Pieces into) {
    if (!size(file, fd)) return -1;
    KnownSize& known = *known_size(file);
    if (at == known.read_end)
        known.in_turn = uint8_t(std::min(known.in_turn + 1, 2));
    else
        known.in_turn = 0;
    known.read_end = at;  // a read that fails or finds nothing ends where it began
    if (at >= known.size) return 0;
    const bool load = known.in_turn >= 2;
    uint64_t left = known.size - at;
    uint64_t done = 0;
    for (const std::span<uint8_t>& piece : into) {
        std::size_t filled = 0;
        while (filled < piece.size()) {
            if (left == 0) return ssize_t(done);
            const uint64_t position = at + done;
            const BlockKey key{file, position / kBlockBytes};
            const uint32_t inside = uint32_t(position % kBlockBytes);
            std::size_t n = std::min<uint64_t>(
                {piece.size() - filled, uint64_t(kBlockBytes - inside), left});
            if (const Slot* s = block(key, known.size, load, fd)) {
                if (inside >= s->length) return ssize_t(done);
                n = std::min<std::size_t>(n, s->length - inside);
                std::memcpy(piece.data() + filled, s->bytes.get() + inside, n);
            } else {
                if (errno != 0) return -1;
                // Passed by: the bytes straight from the host.
                const ssize_t got = retry_on_eintr(
                    [&] { return ::pread(fd, piece.data() + filled, n, off_t(position)); });
                if (got < 0) return -1;
                if (got == 0) return ssize_t(done);
                n = std::size_t(got);
            }
            filled += n;
            done += n;
            left -= n;
            known.read_end = at + done;
        }
    }
    return ssize_t(done);
}

void BlockCache::wrote(const HostFileKey& file, uint64_t at, Pieces from, std::size_t count) {
    KnownSize* known = known_size(file);
    if (known == nullptr || count == 0) return;  // nothing of the file is held
    if (at + count > known->size) {
        known->size = at + count;
        fit_blocks(file, known->size);
    }
    uint64_t position = at;
    std::size_t left = count;
    for (const std::span<uint8_t>& piece : from) {
        std::size_t taken = 0;
        while (taken < piece.size() && left > 0) {
            const uint32_t inside = uint32_t(position % kBlockBytes);
            const std::size_t n =
                std::min<std::size_t>({piece.size() - taken, kBlockBytes - inside, left});
            if (Slot* s = find({file, position / kBlockBytes})) {
                if (inside + n <= s->length)
                    std::memcpy(s->bytes.get() + inside, piece.data() + taken, n);
                else
                    drop(*s);  // the block and the size disagree: read it again
            }
            taken += n;
            position += n;
            left -= n;
        }
    }
}

void BlockCache::resized(const HostFileKey& file, uint64_t size) {
    KnownSize* known = known_size(file);
    if (known == nullptr) return;
    known->size = size;
    fit_blocks(file, size);
}

void BlockCache::fit_blocks(const HostFileKey& file, uint64_t size) {
    for (Slot& s : slots_) {
        if (!s.in_use || s.key.file != file) continue;
        const uint32_t length = length_in(s.key.block, size);
        if (length == 0) {
            drop(s);
            continue;
        }
        // A file made longer reads zeros between its old end and the new bytes.
        if (length > s.length) std::memset(s.bytes.get() + s.length, 0, length - s.length);
        s.length = length;
    }
}

void BlockCache::drop(Slot& slot) {
    slot.in_use = false;  // the memory stays, for the slot's next block
}

void BlockCache::forget_file(const HostFileKey& file) {
    KnownSize* known = known_size(file);
    if (known == nullptr) return;  // no block of a file without its size
    *known = sizes_.back();
    sizes_.pop_back();
    for (Slot& s : slots_)
        if (s.in_use && s.key.file == file) drop(s);
}

void BlockCache::clear() {
    for (Slot& s : slots_) s.in_use = false;
    sizes_.clear();
}

}  // namespace korvante::dos
