#include "fileservice/change_journal.h"

#include <vector>

#include "dos/dos_error.h"
#include "kernel/errors.h"

namespace korvante::fileservice {

namespace {

// The journal: "KVJ2", the number of blocks (word), for each block its number (word), a
// check of the bytes it held before the change and its 250 new bytes, then a check of all
// that; checks are FNV-1a, 32 bits, and every number little-endian. The check of the old
// bytes keeps a journal from being written into a file that something else has written
// since (an index made afresh by the index tool): each block must hold its old bytes or
// its new ones.
constexpr std::array<uint8_t, 4> kMagic = {'K', 'V', 'J', '2'};
constexpr std::size_t kCheck = 4;
constexpr std::size_t kHead = kMagic.size() + 2, kPerBlock = 2 + kCheck + kBlockSize;

uint32_t check_of(std::span<const uint8_t> bytes) {
    uint32_t h = 2166136261u;
    for (const uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

void put_word(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t get(std::span<const uint8_t> in, std::size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint32_t(in[at + std::size_t(i)]) << (8 * i);
    return value;
}

bool commit_if_asked(kernel::Runtime& rt, uint16_t handle) {
    return !rt.dos.settings().sync_ordered_writes || rt.dos.commit_handle(handle) == 0;
}

// The journal removed, and with --sync its removal on the disk, so that a power cut
// cannot bring it back in front of later changes.
void remove_journal(kernel::Runtime& rt, const std::string& path) {
    if (rt.dos.delete_file(path) == 0) (void)rt.dos.sync_directory_of(path);  // gone either way
}

// Writes the bytes at the file offset; whether all were stored.
bool write_at(kernel::Runtime& rt, uint16_t handle, uint32_t offset, std::span<const uint8_t> bytes) {
    if (!rt.dos.seek_handle(handle, 0, int32_t(offset)).ok()) return false;
    const auto wrote = rt.dos.write_bytes(handle, bytes);
    return wrote.ok() && wrote.value == bytes.size();
}

// The block's bytes in the file now, zeros where the file has none.
std::array<uint8_t, kBlockSize> bytes_now(kernel::Runtime& rt, uint16_t handle, uint16_t block) {
    std::array<uint8_t, kBlockSize> bytes{};
    if (block != 0 && rt.dos.seek_handle(handle, 0, int32_t(uint32_t(block - 1) * kBlockSize)).ok())
        (void)rt.dos.read_bytes(handle, bytes);  // what a short read leaves stays zero
    return bytes;
}

bool write_blocks_in_place(kernel::Runtime& rt, uint16_t handle,
                           std::span<const ChangedBlock> blocks) {
    for (const ChangedBlock& b : blocks)
        if (b.number == 0 || !write_at(rt, handle, uint32_t(b.number - 1) * kBlockSize, b.bytes))
            return false;
    return commit_if_asked(rt, handle);
}

}  // namespace

std::string journal_path(const std::string& file_path) {
    std::string path = file_path;
    const std::size_t name = path.find_last_of("\\:");
    const std::size_t dot = path.find('.', name == std::string::npos ? 0 : name + 1);
    if (dot != std::string::npos && path.size() - dot - 1 == 3)
        path.back() = '$';
    else
        path += dot == std::string::npos ? ".$" : "$";
    return path;
}

uint8_t write_through_journal(kernel::Runtime& rt, const std::string& file_path, uint16_t handle,
                              std::span<const ChangedBlock> blocks) {
    if (blocks.size() > kJournalBlocks) return kernel::ERR_WRITE_FAILED;
    std::vector<uint8_t> journal(kMagic.begin(), kMagic.end());
    put_word(journal, uint32_t(blocks.size()), 2);
    for (const ChangedBlock& b : blocks) {
        put_word(journal, b.number, 2);
        put_word(journal, check_of(bytes_now(rt, handle, b.number)), 4);
        journal.insert(journal.end(), b.bytes.begin(), b.bytes.end());
    }
    put_word(journal, check_of(journal), 4);

    const std::string path = journal_path(file_path);
    const auto created = rt.dos.create_file(path, 0);
    if (!created.ok()) return uint8_t(created.error);
    const auto wrote = rt.dos.write_bytes(created.value, journal);
    // With --sync the journal, and its name in the directory, are on the disk before any
    // block is written in place.
    const bool whole = wrote.ok() && wrote.value == journal.size() &&
                       commit_if_asked(rt, created.value) && rt.dos.sync_directory_of(path) == 0;
    (void)rt.dos.close_handle(created.value);
    if (!whole) {
        (void)rt.dos.delete_file(path);  // a journal cut short would be dropped anyway
        return wrote.ok() ? kernel::ERR_DISK_FULL : uint8_t(wrote.error);
    }
    if (!write_blocks_in_place(rt, handle, blocks)) return kernel::ERR_WRITE_FAILED;
    remove_journal(rt, path);
    return 0x00;
}

void finish_journal(kernel::Runtime& rt, const std::string& file_path, uint16_t handle) {
    const std::string path = journal_path(file_path);
    const auto opened = rt.dos.open_file(path, 0);
    if (!opened.ok()) return;
    std::vector<uint8_t> journal(kHead + kJournalBlocks * kPerBlock + kCheck + 1);
    const auto read = rt.dos.read_bytes(opened.value, journal);
    (void)rt.dos.close_handle(opened.value);
    journal.resize(read.ok() ? read.value : 0);
    const std::span<const uint8_t> j(journal);
    const bool headed = j.size() >= kHead + kCheck &&
                        std::equal(kMagic.begin(), kMagic.end(), j.begin());
    const std::size_t count = headed ? get(j, kMagic.size(), 2) : 0;
    const std::size_t size = kHead + count * kPerBlock + kCheck;
    if (headed && count <= kJournalBlocks && j.size() == size &&
        get(j, size - kCheck, 4) == check_of(j.first(size - kCheck))) {
        std::vector<ChangedBlock> blocks(count);
        bool belongs = true;  // every block holds its old bytes or its new ones
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = kHead + i * kPerBlock;
            blocks[i].number = uint16_t(get(j, at, 2));
            std::copy_n(j.begin() + std::ptrdiff_t(at + 2 + kCheck), kBlockSize,
                        blocks[i].bytes.begin());
            const auto now = bytes_now(rt, handle, blocks[i].number);
            belongs = belongs && (now == blocks[i].bytes || check_of(now) == get(j, at + 2, 4));
        }
        // Written again until it holds: a failure leaves the journal for the next open.
        if (belongs && !write_blocks_in_place(rt, handle, blocks)) return;
    }
    remove_journal(rt, path);
}

}  // namespace korvante::fileservice
