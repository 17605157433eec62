#include "dos/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/eintr_retry.h"

namespace korvante::dos {

namespace {

// The descriptor keeps its default of -1, which is what makes ok() false.
HostFile refused(HostRefusal why, int error = 0) {
    HostFile f;
    f.refusal = why;
    f.error = error;
    return f;
}

HostFile refused_by_system(int error) {
    if (error == ELOOP) return refused(HostRefusal::SymbolicLink);
    return refused(HostRefusal::System, error);
}

// What an existing entry is, judged without following it and without opening it (opening
// a device node can have effects of its own).
HostRefusal judge(const struct stat& st, const HostOpenMode& mode) {
    if (S_ISLNK(st.st_mode)) return HostRefusal::SymbolicLink;
    if (S_ISDIR(st.st_mode)) return HostRefusal::Directory;
    if (!S_ISREG(st.st_mode)) return HostRefusal::NotRegularFile;
    if (mode.refuse_hard_links && st.st_nlink > 1) return HostRefusal::HardLink;
    return HostRefusal::None;
}

// Opens name inside the directory dir_fd; the descriptor stays the caller's.
HostFile open_entry(int dir_fd, const char* name, const HostOpenMode& mode) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (mode.create && mode.exclusive) return refused(HostRefusal::Exists);
        if (const HostRefusal why = judge(st, mode); why != HostRefusal::None) return refused(why);
    } else if (errno != ENOENT || !mode.create) {
        return refused_by_system(errno);
    }
    // The entry may change between the look and the open: the open follows no link and
    // does not wait, and what it opened is judged again.
    int flags = mode.access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode.create) flags |= O_CREAT;
    if (mode.create && mode.exclusive) flags |= O_EXCL;
    if (mode.append) flags |= O_APPEND;
    const int fd = retry_on_eintr([&] { return ::openat(dir_fd, name, flags, mode.create_mode); });
    if (fd < 0) {
        if (errno == ENXIO) return refused(HostRefusal::NotRegularFile);
        if (errno == EISDIR) return refused(HostRefusal::Directory);
        if (errno == EEXIST) return refused(HostRefusal::Exists);
        return refused_by_system(errno);
    }
    HostRefusal why = HostRefusal::None;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        why = HostRefusal::System;
        error = errno;
    } else {
        why = judge(st, mode);
    }
    if (why == HostRefusal::None) {
        // A regular file: reads and writes may wait for the disk as usual.
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
            (mode.truncate && ::ftruncate(fd, 0) != 0)) {
            why = HostRefusal::System;
            error = errno;
        }
    }
    if (why != HostRefusal::None) {
        ::close(fd);
        return refused(why, error);
    }
    HostFile f;
    f.fd = fd;
    return f;
}

}  // namespace

std::string HostFile::reason() const {
    switch (refusal) {
    case HostRefusal::None:
        return {};
    case HostRefusal::SymbolicLink:
        return "is a symbolic link";
    case HostRefusal::NotRegularFile:
        return "is not a regular file";
    case HostRefusal::Directory:
        return "is a directory";
    case HostRefusal::HardLink:
        return "has more than one hard link";
    case HostRefusal::Exists:
        return "exists";
    case HostRefusal::System:
        break;
    }
    return std::strerror(error);
}

HostFd::~HostFd() {
    if (fd_ >= 0) ::close(fd_);
}

HostFd& HostFd::operator=(HostFd&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before the new one is taken over; without the self check,
        // moving an object onto itself would close the descriptor it keeps.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool plain_name(const std::filesystem::path& name) {
    // has_parent_path turns away "A/B", "A/" and "/", so an absolute path fails at its first part.
    return !name.empty() && name != "." && name != ".." && !name.has_parent_path();
}

HostDirectory open_directory_below(const std::filesystem::path& root,
                                   const std::filesystem::path& relative) {
    auto refuse = [](const HostFile& why) {
        HostDirectory dir;
        dir.refusal = why.refusal;
        dir.error = why.error;
        return dir;
    };
    HostFd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return refuse(refused_by_system(errno));
    // For "A/B" this opens A in the root and then B in A. An empty path skips the loop and yields
    // the root itself.
    for (const std::filesystem::path& part : relative) {
        if (!plain_name(part)) return refuse(refused(HostRefusal::System, ENOENT));
        HostFd next(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return refuse(refused_by_system(errno));
        at = std::move(next);
    }
    HostDirectory dir;
    dir.fd = std::move(at);
    return dir;
}

HostFile open_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                    const HostOpenMode& mode) {
    const std::filesystem::path name = relative.filename();
    const HostDirectory dir = open_directory_below(root, relative.parent_path());
    if (!dir.ok()) return refused(dir.refusal, dir.error);
    if (!plain_name(name)) return refused(HostRefusal::System, ENOENT);
    return open_entry(dir.fd.get(), name.c_str(), mode);
}

HostFile open_printer_file(const std::filesystem::path& file, bool replace) {
    HostOpenMode mode;
    mode.access = O_WRONLY;
    mode.create = true;
    mode.truncate = replace;
    mode.append = !replace;
    const std::filesystem::path dir = file.parent_path();
    // A bare file name has an empty parent path, which open(2) would refuse, so the current
    // directory stands in for it.
    return open_below(dir.empty() ? "." : dir, file.filename(), mode);
}

}  // namespace korvante::dos
