#include "dos/block_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvante::dos {

namespace {

uint64_t start_of(uint64_t block) { return block * BlockCache::kBlockBytes; }

// The bytes of a block that a file of `size` bytes has.
uint32_t length_in(uint64_t block, uint64_t size) {
    const uint64_t start = start_of(block);
    return start >= size ? 0 : uint32_t(std::min<uint64_t>(BlockCache::kBlockBytes, size - start));
}

}  // namespace

std::optional<uint64_t> BlockCache::size(const HostFileKey& file, int fd) {
    if (const auto it = sizes_.find(file); it != sizes_.end()) return it->second;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    sizes_.emplace(file, uint64_t(st.st_size));
    return uint64_t(st.st_size);
}

BlockCache::Slot* BlockCache::block(const BlockKey& key, int fd) {
    if (Slot& last = slots_[last_slot_]; last.in_use && last.key == key) {
        last.last_used = ++clock_;
        return &last;
    }
    if (const auto it = where_.find(key); it != where_.end()) {
        last_slot_ = it->second;
        Slot& s = slots_[it->second];
        s.last_used = ++clock_;
        return &s;
    }
    std::size_t victim = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (!slots_[i].in_use) {
            victim = i;
            break;
        }
        if (slots_[i].last_used < slots_[victim].last_used) victim = i;
    }
    Slot& s = slots_[victim];
    if (s.in_use) drop(s);
    if (!s.bytes) s.bytes = std::make_unique<uint8_t[]>(kBlockBytes);
    // As much of the block as the file has, so that the block and the size agree.
    const uint32_t wanted = length_in(key.block, sizes_.at(key.file));
    uint32_t length = 0;
    while (length < wanted) {
        const ssize_t n = ::pread(fd, s.bytes.get() + length, wanted - length,
                                  off_t(start_of(key.block) + length));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return nullptr;
        if (n == 0) break;  // shorter than it was: what is there is the block
        length += uint32_t(n);
    }
    s.in_use = true;
    s.key = key;
    s.length = length;
    s.last_used = ++clock_;
    where_.emplace(key, victim);
    last_slot_ = victim;
    return &s;
}

ssize_t BlockCache::read(const HostFileKey& file, int fd, uint64_t at, Pieces into) {
    const std::optional<uint64_t> file_size = size(file, fd);
    if (!file_size) return -1;
    if (at >= *file_size) return 0;
    uint64_t left = *file_size - at;
    uint64_t done = 0;
    for (const std::span<uint8_t>& piece : into) {
        std::size_t filled = 0;
        while (filled < piece.size()) {
            if (left == 0) return ssize_t(done);
            const uint64_t position = at + done;
            const Slot* s = block({file, position / kBlockBytes}, fd);
            if (s == nullptr) return -1;
            const uint32_t inside = uint32_t(position % kBlockBytes);
            if (inside >= s->length) return ssize_t(done);
            const std::size_t n = std::min<uint64_t>(
                {piece.size() - filled, uint64_t(s->length - inside), left});
            std::memcpy(piece.data() + filled, s->bytes.get() + inside, n);
            filled += n;
            done += n;
            left -= n;
        }
    }
    return ssize_t(done);
}

void BlockCache::wrote(const HostFileKey& file, uint64_t at, Pieces from, std::size_t count) {
    const auto known = sizes_.find(file);
    if (known == sizes_.end() || count == 0) return;  // nothing of the file is held
    if (at + count > known->second) {
        known->second = at + count;
        fit_blocks(file, known->second);
    }
    uint64_t position = at;
    std::size_t left = count;
    for (const std::span<uint8_t>& piece : from) {
        std::size_t taken = 0;
        while (taken < piece.size() && left > 0) {
            const uint32_t inside = uint32_t(position % kBlockBytes);
            const std::size_t n =
                std::min<std::size_t>({piece.size() - taken, kBlockBytes - inside, left});
            if (const auto it = where_.find({file, position / kBlockBytes}); it != where_.end()) {
                Slot& s = slots_[it->second];
                if (inside + n <= s.length)
                    std::memcpy(s.bytes.get() + inside, piece.data() + taken, n);
                else
                    drop(s);  // the block and the size disagree: read it again
            }
            taken += n;
            position += n;
            left -= n;
        }
    }
}

void BlockCache::resized(const HostFileKey& file, uint64_t size) {
    const auto known = sizes_.find(file);
    if (known == sizes_.end()) return;
    known->second = size;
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
    where_.erase(slot.key);
    slot.in_use = false;  // the memory stays, for the slot's next block
}

void BlockCache::forget_file(const HostFileKey& file) {
    if (sizes_.erase(file) == 0) return;  // no block of a file without its size
    for (Slot& s : slots_)
        if (s.in_use && s.key.file == file) drop(s);
}

void BlockCache::clear() {
    for (Slot& s : slots_) s.in_use = false;
    where_.clear();
    sizes_.clear();
}

}  // namespace korvante::dos
