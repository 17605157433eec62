#include "dos/host_entries.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/file_table.h"

namespace korvante::dos {

namespace fs = std::filesystem;

namespace {

HostStatus system_error(int error) {
    if (error == ELOOP) return {HostRefusal::SymbolicLink, 0};
    return {HostRefusal::System, error};
}

HostStatus outcome(int result) { return result == 0 ? HostStatus{} : system_error(errno); }

// The directory that holds `entry`, and the entry's name in it.
struct Parent {
    HostDirectory dir;
    fs::path name;
    HostStatus status() const { return {dir.refusal, dir.error}; }
};

Parent parent_of(const fs::path& root, const fs::path& entry) {
    Parent p{open_directory_below(root, entry.parent_path()), entry.filename()};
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
    const int from_dir = source.dir.fd.get(), to_dir = target.dir.fd.get();
    if (::renameat2(from_dir, source.name.c_str(), to_dir, target.name.c_str(),
                    RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL) return system_error(errno);
    // A file system that cannot refuse to replace: look first.
    struct stat st {};
    if (::fstatat(to_dir, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return system_error(EEXIST);
    return outcome(::renameat(from_dir, source.name.c_str(), to_dir, target.name.c_str()));
}

HostFile replace_file_below(const fs::path& root, const fs::path& file,
                            std::span<const uint8_t> contents, mode_t create_mode, bool sync) {
    const Parent p = parent_of(root, file);
    if (!p.dir.ok()) return {-1, p.dir.refusal, p.dir.error};
    const int dir = p.dir.fd.get();
    const std::string temporary = p.name.string() + ".$";
    struct stat old {};
    const bool keeps_mode = ::fstatat(dir, p.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(old.st_mode);
    if (keeps_mode) create_mode = old.st_mode & 07777;

    before_host_write(HostWrite::Create);
    // What a stop left under the temporary name goes first: the file is always new.
    const auto refused = [](int error) {
        const HostStatus s = system_error(error);
        return HostFile{-1, s.refusal, s.error};
    };
    if (::unlinkat(dir, temporary.c_str(), 0) != 0 && errno != ENOENT) return refused(errno);
    HostFd fd(::openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       create_mode));
    if (fd.get() < 0) return refused(errno);
    // The mode asked for, whatever the umask takes away (as a file emptied keeps its own).
    if (keeps_mode) (void)::fchmod(fd.get(), create_mode);
    const auto given_up = [&](int error) {
        (void)::unlinkat(dir, temporary.c_str(), 0);
        return refused(error);
    };
    before_host_write(HostWrite::Write);
    const ssize_t wrote = ::pwrite(fd.get(), contents.data(), contents.size(), 0);
    if (wrote < 0) return given_up(errno);
    if (std::size_t(wrote) != contents.size()) return given_up(ENOSPC);
    if (sync && ::fdatasync(fd.get()) != 0) return given_up(errno);
    before_host_write(HostWrite::Rename);
    if (::renameat(dir, temporary.c_str(), dir, p.name.c_str()) != 0) return given_up(errno);
    if (sync) {
        before_host_write(HostWrite::SyncDirectory);
        (void)::fsync(dir);  // the file is made: a failed sync takes nothing from it
    }
    HostFile made;
    made.fd = fd.release();
    return made;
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
    const mode_t mode = writable ? (bits | S_IWUSR) : (bits & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    if (mode == bits) return {};
    // The no-follow form changes a link's target never: a link swapped in meanwhile is
    // refused (EOPNOTSUPP).
    return outcome(::fchmodat(p.dir.fd.get(), p.name.c_str(), mode, AT_SYMLINK_NOFOLLOW));
}

}  // namespace korvante::dos
