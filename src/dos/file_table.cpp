#include "dos/file_table.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "dos/eintr_retry.h"

namespace korvante::dos {

namespace {

uint16_t dos_error_of(int error, uint16_t otherwise) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return err::kAccessDenied;
    case EBADF:
        return err::kInvalidHandle;
    default:
        return otherwise;
    }
}

constexpr std::size_t kMaxPieces = 3;

// The pieces as the host's scatter-gather list; n is how many there are.
std::array<iovec, kMaxPieces> host_vector(FileTable::Pieces pieces, int& n) {
    std::array<iovec, kMaxPieces> v{};
    n = 0;
    for (const std::span<uint8_t>& piece : pieces.first(std::min(pieces.size(), kMaxPieces)))
        v[std::size_t(n++)] = {piece.data(), piece.size()};
    return v;
}

std::size_t total_bytes(const std::array<iovec, kMaxPieces>& v, int n) {
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) total += v[std::size_t(i)].iov_len;
    return total;
}

HostWriteHook host_write_hook = nullptr;

// The write before which KORVANTE_TEST_STOP_BEFORE_WRITE stops the process, 0 for none.
uint64_t stop_before_write_from_environment() {
    const char* value = std::getenv("KORVANTE_TEST_STOP_BEFORE_WRITE");
    uint64_t n = 0;
    if (value != nullptr) std::from_chars(value, value + std::strlen(value), n);
    return n;
}

}  // namespace

void set_host_write_hook(HostWriteHook hook) { host_write_hook = hook; }

void before_host_write(HostWrite kind) {
    if (host_write_hook != nullptr) {
        host_write_hook(kind);
        return;
    }
    static const uint64_t stop_before = stop_before_write_from_environment();
    static uint64_t writes = 0;
    if (stop_before != 0 && ++writes == stop_before) ::raise(SIGKILL);
}

FileTable::~FileTable() = default;  // every host descriptor closes with its handle

void FileTable::reset() {
    for (OpenHandle& h : handles_) h = OpenHandle{};
    locks_.release_all();
    cache_.clear();
    const std::array<DeviceKind, kStandardHandles> standard = {
        DeviceKind::Console, DeviceKind::Console, DeviceKind::Console, DeviceKind::Aux,
        DeviceKind::Printer};
    for (uint16_t i = 0; i < kStandardHandles; ++i) {
        handles_[i].in_use = true;
        handles_[i].device = standard[i];
    }
}

uint16_t FileTable::lock(OpenHandle& entry, OpenLock how) {
    HostFileKey key{};
    if (const uint16_t e = locks_.acquire(entry.fd.get(), how, key); e != 0) return e;
    entry.lock = key;
    return 0;
}

void FileTable::release(OpenHandle& h) {
    if (h.lock) {
        locks_.release(*h.lock);
        // The last handle of the file gives its lock up: another session may write it next.
        if (!locks_.held(*h.lock)) cache_.forget_file(*h.lock);
    }
    h = OpenHandle{};
}

Result<uint16_t> FileTable::add(OpenHandle&& entry) {
    for (uint16_t i = kStandardHandles; i < kHandles; ++i) {
        if (handles_[i].in_use) continue;
        handles_[i] = std::move(entry);
        handles_[i].in_use = true;
        return {i, 0};
    }
    release(entry);
    return {0, err::kTooManyOpenFiles};
}

OpenHandle* FileTable::find(uint16_t handle) {
    if (handle >= kHandles || !handles_[handle].in_use) return nullptr;
    return &handles_[handle];
}

uint16_t FileTable::close(uint16_t handle) {
    OpenHandle* h = find(handle);
    if (!h) return err::kInvalidHandle;
    release(*h);
    return 0;
}

Result<uint16_t> FileTable::read_file(OpenHandle& h, Pieces into) {
    int count = 0;
    const auto vector = host_vector(into, count);
    if (cached(h) && total_bytes(vector, count) <= BlockCache::kLargestCachedRead) {
        const ssize_t n = cache_.read(*h.lock, h.fd.get(), h.position, into.first(std::size_t(count)));
        if (n < 0) return {0, dos_error_of(errno, err::kReadFault)};
        h.position += uint32_t(n);
        return {uint16_t(n), 0};
    }
    const ssize_t n = retry_on_eintr([&] {
        // One piece, which nearly every transfer is, goes without a scatter list.
        return count == 1 ? ::pread(h.fd.get(), vector[0].iov_base, vector[0].iov_len,
                                    off_t(h.position))
                          : ::preadv(h.fd.get(), vector.data(), count, off_t(h.position));
    });
    if (n < 0) return {0, dos_error_of(errno, err::kReadFault)};
    h.position += uint32_t(n);
    return {uint16_t(n), 0};
}

Result<uint16_t> FileTable::write_file(OpenHandle& h, Pieces from) {
    int count = 0;
    const auto vector = host_vector(from, count);
    before_host_write(HostWrite::Write);
    const ssize_t n = retry_on_eintr([&] {
        return count == 1 ? ::pwrite(h.fd.get(), vector[0].iov_base, vector[0].iov_len,
                                     off_t(h.position))
                          : ::pwritev(h.fd.get(), vector.data(), count, off_t(h.position));
    });
    if (n < 0) {
        const int error = errno;
        if (h.lock) cache_.forget_file(*h.lock);  // what the host stored is not known
        // A full disk is not an error to DOS: the write stored nothing, and says so.
        if (error == ENOSPC || error == EFBIG || error == EDQUOT) return {0, 0};
        return {0, dos_error_of(error, err::kWriteFault)};
    }
    if (h.lock) cache_.wrote(*h.lock, h.position, from.first(std::size_t(count)), std::size_t(n));
    h.position += uint32_t(n);
    return {uint16_t(n), 0};
}

uint16_t FileTable::set_size_to_position(OpenHandle& h) {
    before_host_write(HostWrite::SetSize);
    if (::ftruncate(h.fd.get(), off_t(h.position)) != 0) {
        const int error = errno;
        if (h.lock) cache_.forget_file(*h.lock);
        return dos_error_of(error, err::kWriteFault);
    }
    if (h.lock) cache_.resized(*h.lock, h.position);
    return 0;
}

bool FileTable::empty_file(OpenHandle& h) {
    if (::ftruncate(h.fd.get(), 0) != 0) {
        const int error = errno;
        if (h.lock) cache_.forget_file(*h.lock);
        errno = error;
        return false;
    }
    if (h.lock) cache_.resized(*h.lock, 0);
    return true;
}

uint16_t FileTable::commit(OpenHandle& h) {
    if (h.device) return 0;
    const int r = retry_on_eintr([&] { return ::fdatasync(h.fd.get()); });
    // A descriptor the host cannot sync (a pipe, some special files) has nothing to wait for.
    if (r != 0 && errno != EINVAL && errno != EROFS) return dos_error_of(errno, err::kWriteFault);
    return 0;
}

Result<uint32_t> FileTable::seek(OpenHandle& h, uint8_t origin, int32_t distance) {
    int64_t base = 0;
    switch (origin) {
    case 0:
        break;
    case 1:
        base = h.position;
        break;
    case 2: {
        if (h.device) break;
        if (cached(h)) {
            if (const auto size = cache_.size(*h.lock, h.fd.get())) {
                base = int64_t(*size);
                break;
            }
        }
        // The size: a host seek to the end tells it at less cost than fstat, which answers
        // where the host cannot seek.
        if (const off_t end = ::lseek(h.fd.get(), 0, SEEK_END); end >= 0) {
            base = end;
            break;
        }
        struct stat st {};
        if (::fstat(h.fd.get(), &st) != 0) return {0, dos_error_of(errno, err::kInvalidHandle)};
        base = st.st_size;
        break;
    }
    default:
        return {0, err::kInvalidFunction};
    }
    if (h.device) return {0, 0};  // devices have no position
    // DOS keeps the pointer as 32 bits and lets it pass the end (or wrap); reads there
    // find nothing and writes there extend the file.
    h.position = uint32_t(base + distance);
    return {h.position, 0};
}

}  // namespace korvante::dos
