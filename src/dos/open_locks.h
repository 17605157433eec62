#pragma once
// The locks that keep several sessions (korvante processes) on one data folder from
// writing a file at the same time. Each is an open-file-description lock (F_OFD_SETLK) on
// bytes far past the end of any DOS file, so that it never meets the file's data, works
// between processes and, through a network file system with POSIX locks, between
// machines, and vanishes with the process however it ends.
//
// A file that a session opens for writing (DOS 3Ch, 3Dh with write access, in every
// sharing mode but deny-none) takes the file's open lock alone; an open for reading, or
// one in the deny-none mode through which the shared-file service works, takes it
// together with other such opens. So one session's writes never mix with another's: a
// second session that wants the file while a writer has it, or wants to write it while
// others have it, is refused with DOS error 20h (sharing violation), as a network refuses
// a file in use.
//
// A session's opens of one file share one lock: one descriptor (a dup of the first one,
// kept here) holds it for all of them until the last is closed.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <utility>

#include "dos/host_file.h"

namespace korvante::dos {

enum class OpenLock : uint8_t { Shared, Alone };

// A host file, as the host tells files apart.
using HostFileKey = std::pair<dev_t, ino_t>;

// Where the locks lie: past the largest offset a DOS file position reaches (4 GB), and
// below the top of the host's offsets.
inline constexpr off_t kOpenLockOffset = off_t(0x7FFF'FFFF'0000'0000);
// Whole statements on a file served to several sessions (fileservice) take this byte.
inline constexpr off_t kStatementLockOffset = kOpenLockOffset + 1;
// A record's lock bytes: one host byte for each byte position of each block.
inline constexpr off_t kRecordLockBase = off_t(0x7FFF'FFFE'0000'0000);

// One lock of one host byte on the open file description of fd. wait_ms 0 tries once;
// otherwise the lock is tried again until it is got or the time is over. Returns whether
// the lock is held.
bool take_byte_lock(int fd, off_t at, OpenLock how, unsigned wait_ms);
void drop_byte_lock(int fd, off_t at);

// The open lock of fd's open file description, taken at once or not at all: 00h, or 20h
// when another session's lock is in the way. It lasts until the description is closed.
[[nodiscard]] uint16_t take_open_lock(int fd, OpenLock how);

class OpenLocks {
public:
    // The lock for a new descriptor of a host file; DOS error 20h when another session
    // holds the file in a way that conflicts. On success key names the entry to release.
    [[nodiscard]] uint16_t acquire(int fd, OpenLock how, HostFileKey& key);
    void release(const HostFileKey& key);
    // Lets other sessions have the file too from now on (a shared file once it is made).
    void share(const HostFileKey& key);
    void release_all() { held_.clear(); }
    bool held(const HostFileKey& key) const { return held_.count(key) != 0; }
    // Whether this session holds the file alone: its lock is the one for writing and the
    // host granted it, so no other session can have the file open.
    bool alone(const HostFileKey& key) const {
        const auto it = held_.find(key);
        return it != held_.end() && it->second.how == OpenLock::Alone && it->second.granted;
    }

private:
    struct Held {
        HostFd holder;  // a dup of the first descriptor: the same open file description
        OpenLock how = OpenLock::Shared;
        unsigned opens = 0;
        bool granted = false;  // false where the file system keeps no such locks
    };
    std::map<HostFileKey, Held> held_;
};

}  // namespace korvante::dos
