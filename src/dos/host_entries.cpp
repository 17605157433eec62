#include "dos/host_entries.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/file_table.h"
#include "dos/open_locks.h"

namespace korvante::dos {

namespace fs = std::filesystem;

namespace {

HostStatus system_error(int error) {
    if (error == ELOOP) return {HostRefusal::SymbolicLink, 0};
    return {HostRefusal::System, error};
}

// The system call runs as the argument, so errno is still its own here; a cleanup call between the
// two could overwrite it.
HostStatus outcome(int result) { return result == 0 ? HostStatus{} : system_error(errno); }

// The directory that holds `entry`, and the entry's name in it.
struct Parent {
    HostDirectory dir;
    fs::path name;
    HostStatus status() const { return {dir.refusal, dir.error}; }
};

Parent parent_of(const fs::path& root, const fs::path& entry) {
    Parent p{open_directory_below(root, entry.parent_path()), entry.filename()};
    // An opened directory is no use without a name to act on: for ".." or an empty last name the
    // assignment closes the descriptor and leaves ENOENT in its place.
    if (p.dir.ok() && !plain_name(p.name)) p.dir = {HostFd(), HostRefusal::System, ENOENT};
    return p;
}

// What the entry itself is (a link as a link), for a parent that opened.
HostStatus look(const Parent& p, struct stat& st) {
    if (!p.dir.ok()) return p.status();
    if (::fstatat(p.dir.fd.get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return system_error(errno);
    return {};
}

}  // namespace

HostStatus remove_file_below(const fs::path& root, const fs::path& file) {
    const Parent p = parent_of(root, file);
    struct stat st {};
    if (const HostStatus seen = look(p, st); !seen.ok()) return seen;
    if (S_ISDIR(st.st_mode)) return {HostRefusal::Directory, 0};
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return {HostRefusal::NotRegularFile, 0};
    // Should the entry become a directory meanwhile, unlinkat refuses it (EISDIR).
    before_host_write(HostWrite::Remove);
    return outcome(::unlinkat(p.dir.fd.get(), p.name.c_str(), 0));
}

HostStatus make_directory_below(const fs::path& root, const fs::path& dir) {
    const Parent p = parent_of(root, dir);
    if (!p.dir.ok()) return p.status();
    return outcome(::mkdirat(p.dir.fd.get(), p.name.c_str(), 0777));
}

HostStatus remove_directory_below(const fs::path& root, const fs::path& dir) {
    const Parent p = parent_of(root, dir);
    if (!p.dir.ok()) return p.status();
    return outcome(::unlinkat(p.dir.fd.get(), p.name.c_str(), AT_REMOVEDIR));
}

HostStatus rename_below(const fs::path& root, const fs::path& from, const fs::path& to) {
    const Parent source = parent_of(root, from);
    if (!source.dir.ok()) return source.status();
    const Parent target = parent_of(root, to);
    if (!target.dir.ok()) return target.status();
    // These are borrowed numbers: source and target own the descriptors and must live until the
    // last rename call.
    const int from_dir = source.dir.fd.get(), to_dir = target.dir.fd.get();
    if (::renameat2(from_dir, source.name.c_str(), to_dir, target.name.c_str(),
                    RENAME_NOREPLACE) == 0)
        return {};
    // Only EINVAL leads to the fallback. It can also mean that a directory would move into itself;
    // the plain renameat below then fails with it again.
    if (errno != EINVAL) return system_error(errno);
    // A file system that cannot refuse to replace: look first.
    struct stat st {};
    if (::fstatat(to_dir, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return system_error(EEXIST);
    return outcome(::renameat(from_dir, source.name.c_str(), to_dir, target.name.c_str()));
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

HostFile refused_with(int error) {
    const HostStatus s = system_error(error);
    return HostFile{-1, s.refusal, s.error};
}

// How many times a replace looks again when another session's temporary or file came
// and went under its hands; each time another session got on.
constexpr int kReplaceTries = 8;

// The temporary file beside the one to replace, this session's alone: made, or one that
// a stop left taken over, and locked by this open file description before anything is
// written into it. So two sessions never write one temporary file: the second is refused
// (EAGAIN) with nothing written. `made` says whether this open made it.
HostFile take_temporary(int dir, const std::string& temporary, mode_t create_mode, bool& made) {
    for (int tries = 0; tries < kReplaceTries; ++tries) {
        made = true;
        HostFd fd(::openat(dir, temporary.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
        if (fd.get() < 0 && errno != EEXIST) return refused_with(errno);
        if (fd.get() < 0) {
            made = false;
            fd = HostFd(::openat(dir, temporary.c_str(),
                                 O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        }
        if (fd.get() < 0) {
            if (errno == ENOENT) continue;  // renamed into place meanwhile
            // (One this user may not write is refused, EACCES: it may be another user's.)
            if (errno == ELOOP || errno == ENXIO || errno == EISDIR) {
                // No temporary of a session (a planted link, something else): it goes.
                if (::unlinkat(dir, temporary.c_str(), 0) != 0 && errno != ENOENT)
                    return refused_with(errno);
                continue;
            }
            return refused_with(errno);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return refused_with(errno);
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
            // A session's temporary is a regular file of one link; a FIFO or a second link
            // to some other file is never written through.
            if (::unlinkat(dir, temporary.c_str(), 0) != 0 && errno != ENOENT)
                return refused_with(errno);
            continue;
        }
        if (take_open_lock(fd.get(), OpenLock::Alone) != 0) return refused_with(EAGAIN);
        // Locked, but is it still the temporary? Another session may have renamed it into
        // place and closed it before the lock was got: then it is the file itself.
        struct stat named {};
        if (::fstatat(dir, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !same_file(st, named))
            continue;
        HostFile got;
        got.fd = fd.release();
        return got;
    }
    return refused_with(EAGAIN);
}

// Before the temporary takes the name: the file there now, unless it is the one the caller
// holds, is locked alone by `guard`, so that no other session has it while it is replaced
// (EAGAIN when one does). `missing` says there is none.
int guard_file_in_place(int dir, const fs::path& name, const HostFileKey* held, HostFd& guard,
                        bool& missing) {
    missing = false;
    guard = HostFd(::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (guard.get() < 0) {
        missing = errno == ENOENT;
        // What cannot be opened so (a link, a directory, a file without write rights) is
        // replaced or refused by the rename as before.
        return 0;
    }
    struct stat st {};
    if (::fstat(guard.get(), &st) != 0) return errno;
    if (held && held->first == st.st_dev && held->second == st.st_ino) {
        guard = HostFd();  // this session's own: its handle holds it alone already
        return 0;
    }
    return take_open_lock(guard.get(), OpenLock::Alone) == 0 ? 0 : EAGAIN;
}

// The temporary takes the name: in place of the file there (guarded), or, where there was
// none, only while there is still none (another session may make one in place meanwhile).
int rename_into_place(int dir, const std::string& temporary, const fs::path& name,
                      bool missing) {
    if (!missing) return ::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
    if (::renameat2(dir, temporary.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system that cannot refuse to replace: look first.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0 ? 0 : errno;
}

}  // namespace

HostFile replace_file_below(const fs::path& root, const fs::path& file,
                            std::span<const uint8_t> contents, mode_t create_mode, bool sync,
                            const HostFileKey* held) {
    const Parent p = parent_of(root, file);
    if (!p.dir.ok()) return {-1, p.dir.refusal, p.dir.error};
    const int dir = p.dir.fd.get();
    const std::string temporary = p.name.string() + ".$";
    struct stat old {};
    const bool keeps_mode = ::fstatat(dir, p.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(old.st_mode);
    if (keeps_mode) create_mode = old.st_mode & 07777;

    before_host_write(HostWrite::Create);
    bool made = false;
    const HostFile taken = take_temporary(dir, temporary, create_mode, made);
    if (!taken.ok()) return taken;
    HostFd fd(taken.fd);
    // The mode asked for, whatever the umask takes away (as a file emptied keeps its own).
    if (keeps_mode) (void)::fchmod(fd.get(), create_mode);
    const auto given_up = [&](int error) {
        (void)::unlinkat(dir, temporary.c_str(), 0);  // this session's: it holds the lock
        return refused_with(error);
    };
    if (!made) {
        // What a stop left in it goes first: the file is always new.
        before_host_write(HostWrite::SetSize);
        if (::ftruncate(fd.get(), 0) != 0) return given_up(errno);
    }
    before_host_write(HostWrite::Write);
    const ssize_t wrote = ::pwrite(fd.get(), contents.data(), contents.size(), 0);
    if (wrote < 0) return given_up(errno);
    if (std::size_t(wrote) != contents.size()) return given_up(ENOSPC);
    if (sync && ::fdatasync(fd.get()) != 0) return given_up(errno);
    before_host_write(HostWrite::Rename);
    for (int tries = 0;; ++tries) {
        HostFd guard;
        bool missing = false;
        if (const int e = guard_file_in_place(dir, p.name, held, guard, missing); e != 0)
            return given_up(e);
        const int e = rename_into_place(dir, temporary, p.name, missing);
        if (e == 0) break;
        // A file made in place since it was looked at is guarded on the next turn.
        if (e != EEXIST || tries + 1 == kReplaceTries) return given_up(e == EEXIST ? EAGAIN : e);
    }
    if (sync) {
        before_host_write(HostWrite::SyncDirectory);
        (void)::fsync(dir);  // the file is made: a failed sync takes nothing from it
    }
    HostFile result;
    result.fd = fd.release();
    return result;
}

HostStatus sync_directory_below(const fs::path& root, const fs::path& entry) {
    const HostDirectory dir = open_directory_below(root, entry.parent_path());
    if (!dir.ok()) return {dir.refusal, dir.error};
    before_host_write(HostWrite::SyncDirectory);
    return outcome(::fsync(dir.fd.get()));
}

HostStatus set_writable_below(const fs::path& root, const fs::path& file, bool writable) {
    const Parent p = parent_of(root, file);
    struct stat st {};
    if (const HostStatus seen = look(p, st); !seen.ok()) return seen;
    if (S_ISLNK(st.st_mode)) return {HostRefusal::SymbolicLink, 0};
    if (S_ISDIR(st.st_mode)) return {HostRefusal::Directory, 0};
    if (!S_ISREG(st.st_mode)) return {HostRefusal::NotRegularFile, 0};
    const mode_t bits = st.st_mode & 07777;
    // Turning writing on adds the owner's bit alone, so 0444 becomes 0644; turning it off clears
    // three bits, so 0666 becomes 0444.
    const mode_t mode = writable ? (bits | S_IWUSR) : (bits & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    if (mode == bits) return {};
    // The no-follow form changes a link's target never: a link swapped in meanwhile is
    // refused (EOPNOTSUPP).
    return outcome(::fchmodat(p.dir.fd.get(), p.name.c_str(), mode, AT_SYMLINK_NOFOLLOW));
}

}  // namespace korvante::dos
