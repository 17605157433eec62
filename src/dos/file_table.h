#pragma once
// The DOS handle table: the five standard handles (0 in, 1 out, 2 error, 3 auxiliary,
// 4 printer) and the files and devices a program opens, from handle 5 on.
//
// A file handle owns a host descriptor and the DOS file position. Every write is one host
// call at that position, so the position is DOS's alone and a seek beyond the end costs
// nothing until a write. A read is one host call too, except from a file this session
// holds alone, whose blocks and size come from the session's block cache
// (dos/block_cache.h), which every write and change of size here keeps up to date.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "dos/block_cache.h"
#include "dos/dos_error.h"
#include "dos/drive_map.h"
#include "dos/host_file.h"
#include "dos/open_locks.h"

namespace korvante::dos {

// The host writes of files: a write, a change of size, the creation of a file, the rename
// that puts a file made afresh in the place of the old one, the removal of a file, and
// (with --sync) a directory's entries brought to the disk.
enum class HostWrite : uint8_t { Write, SetSize, Create, Rename, Remove, SyncDirectory };

// Crash tests stop a process before one of its host writes. A hook set here runs before
// each of them (null: none, the default). Where no hook is set, the environment variable
// KORVANTE_TEST_STOP_BEFORE_WRITE=N, which only tests set, makes the process kill itself
// with SIGKILL right before its Nth host write of a file (counted from 1), as a power cut
// or a kill -9 at that moment would; it is read once, at the first write.
using HostWriteHook = void (*)(HostWrite);
void set_host_write_hook(HostWriteHook hook);
// Runs the hook, if any, before a host write of the kind.
void before_host_write(HostWrite kind);

enum class AccessMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

struct OpenHandle {
    bool in_use = false;
    std::optional<DeviceKind> device;  // set for devices; otherwise fd is the file's
    HostFd fd;
    AccessMode access = AccessMode::ReadWrite;
    uint32_t position = 0;
    // The host file whose open lock this handle shares (dos/open_locks.h), if any.
    std::optional<HostFileKey> lock;
    bool can_read() const { return access != AccessMode::Write; }
    bool can_write() const { return access != AccessMode::Read; }
};

class FileTable {
public:
    static constexpr uint16_t kStandardHandles = 5;
    static constexpr uint16_t kFileHandles = 35;
    static constexpr uint16_t kHandles = kStandardHandles + kFileHandles;

    // `cache_bytes`: the size of the block cache (dos/block_cache.h), 0 for none.
    explicit FileTable(std::size_t cache_bytes = BlockCache::kDefaultBytes) : cache_(cache_bytes) {
        reset();
    }
    ~FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // Closes every file and opens the five standard handles again.
    void reset();

    // Takes the lowest free handle from 5 on; error 04h when none is left.
    Result<uint16_t> add(OpenHandle&& entry);
    // Takes the open lock of the file on the entry's descriptor before it is added: DOS
    // error 20h when another session has the file (dos/open_locks.h).
    [[nodiscard]] uint16_t lock(OpenHandle& entry, OpenLock how);
    void share(OpenHandle& h) {
        if (!h.lock) return;
        cache_.forget_file(*h.lock);
        locks_.share(*h.lock);
    }
    OpenHandle* find(uint16_t handle);
    // Error 06h for a handle that is not open.
    [[nodiscard]] uint16_t close(uint16_t handle);

    // Transfers at the handle's position between the file and the pieces of memory given
    // in order (at most three, and at most FFFFh bytes in all); the position moves by the
    // count moved. A write is one host call, straight from the pieces; so is a read, but
    // for one from the block cache. A short write (a full disk) reports the short count;
    // nothing is retried.
    using Pieces = std::span<const std::span<uint8_t>>;
    Result<uint16_t> read_file(OpenHandle& h, Pieces into);
    Result<uint16_t> write_file(OpenHandle& h, Pieces from);
    // DOS's write of zero bytes: the file ends at the position from now on.
    [[nodiscard]] uint16_t set_size_to_position(OpenHandle& h);
    // Empties the file of a handle just opened to replace it (DOS 3Ch and the like); false,
    // with errno set, when the host refuses.
    [[nodiscard]] bool empty_file(OpenHandle& h);
    Result<uint32_t> seek(OpenHandle& h, uint8_t origin, int32_t distance);
    // What the file holds is on the disk: the host's fdatasync (DOS 68h, commit file).
    [[nodiscard]] uint16_t commit(OpenHandle& h);

private:
    void release(OpenHandle& h);
    // Whether the handle's file is one this session holds alone, whose blocks the cache
    // may hold (when there is a cache).
    bool cached(const OpenHandle& h) const {
        return cache_.enabled() && h.lock && locks_.alone(*h.lock);
    }

    std::array<OpenHandle, kHandles> handles_;
    OpenLocks locks_;
    BlockCache cache_;
};

}  // namespace korvante::dos
