#include "dos/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvante::dos {

namespace {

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
HostRefusal judge(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return HostRefusal::SymbolicLink;
    if (S_ISDIR(st.st_mode)) return HostRefusal::Directory;
    if (!S_ISREG(st.st_mode)) return HostRefusal::NotRegularFile;
    return HostRefusal::None;
}

// Opens name inside the directory dir_fd; the descriptor stays the caller's.
HostFile open_entry(int dir_fd, const char* name, const HostOpenMode& mode) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const HostRefusal why = judge(st); why != HostRefusal::None) return refused(why);
    } else if (errno != ENOENT || !mode.create) {
        return refused_by_system(errno);
    }
    // The entry may change between the look and the open: the open follows no link and
    // does not wait, and what it opened is judged again.
    int flags = mode.access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode.create) flags |= O_CREAT;
    if (mode.append) flags |= O_APPEND;
    int fd;
    do {
        fd = ::openat(dir_fd, name, flags, mode.create_mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENXIO) return refused(HostRefusal::NotRegularFile);
        if (errno == EISDIR) return refused(HostRefusal::Directory);
        return refused_by_system(errno);
    }
    HostRefusal why = HostRefusal::None;
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        why = HostRefusal::System;
        error = errno;
    } else {
        why = judge(st);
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
    case HostRefusal::System:
        break;
    }
    return std::strerror(error);
}

HostFile open_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                    const HostOpenMode& mode) {
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return refused_by_system(errno);
    const std::filesystem::path name = relative.filename();
    for (const std::filesystem::path& part : relative.parent_path()) {
        if (part == "." || part == ".." || part.empty()) {
            ::close(dir);
            return refused(HostRefusal::System, ENOENT);
        }
        const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(dir);
        if (next < 0) return refused_by_system(error);
        dir = next;
    }
    HostFile f = name.empty() || name == "." || name == ".."
                     ? refused(HostRefusal::System, ENOENT)
                     : open_entry(dir, name.c_str(), mode);
    ::close(dir);
    return f;
}

HostFile open_printer_file(const std::filesystem::path& file, bool replace) {
    HostOpenMode mode;
    mode.access = O_WRONLY;
    mode.create = true;
    mode.truncate = replace;
    mode.append = !replace;
    const std::filesystem::path dir = file.parent_path();
    return open_below(dir.empty() ? "." : dir, file.filename(), mode);
}

}  // namespace korvante::dos
