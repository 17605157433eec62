/*
 * Replaces files in one go, and tests ahead of a run whether that will work. The test uses the
 * same kind of access as the later write but does not truncate, and both report through one
 * runtime_error built from the path and errno.
 */
#include "host/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvante::host {
namespace {

[[noreturn]] void cannot_write(const std::filesystem::path& path, int error) {
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
}

void open_and_close(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | flags, 0666);
    if (fd < 0)
        cannot_write(path, errno);
    ::close(fd);
}

}  // namespace

void write_output_file(const std::filesystem::path& path, std::string_view contents) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        cannot_write(path, errno);
    const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    // Saved before fclose, which can overwrite errno.
    const int saved = errno;
    // Buffered data may reach the file only here, so a full disk can show up as a failed close
    // after a good fwrite.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        cannot_write(path, written ? errno : saved);
}

void check_output_file(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            cannot_write(path, EISDIR);
        if (!S_ISREG(status.st_mode)) {
            if (::access(path.c_str(), W_OK) != 0)
                cannot_write(path, errno);
            return;
        }
        // Without O_TRUNC the existing contents stay.
        open_and_close(path, 0);
        return;
    }
    if (errno != ENOENT)
        cannot_write(path, errno);
    // O_EXCL succeeds only if this call made the file, so the unlink below cannot remove one that
    // was already there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return;
    }
    // A link to a file yet to be made: writing follows it, and so does the check.
    if (errno != EEXIST)
        cannot_write(path, errno);
    open_and_close(path, O_CREAT);
}

}  // namespace korvante::host
