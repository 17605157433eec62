#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dos/eintr_retry.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const std::filesystem::path& target, const char* step) {
    throw ToolError("cannot write " + target.string() + ": " + step + ": " + std::strerror(errno));
}

mode_t new_file_mode() {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) : target_(target) {
        std::filesystem::path dir = target.parent_path();
        if (dir.empty()) dir = ".";
        std::string name = '.' + target.filename().string() + ".XXXXXX";
        path_ = (dir / name).string();
        // Replaces the XXXXXX in path_ itself, so path_ then holds the real name.
        fd_ = ::mkstemp(path_.data());
        if (fd_ < 0) fail(target, "creating a file beside it");
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    void close() {
        int fd = fd_;
        // Cleared first, so that the destructor does not close the descriptor again if this close
        // fails and throws.
        fd_ = -1;
        if (::close(fd) != 0) fail(target_, "closing");
    }
    void rename_over() {
        if (::rename(path_.c_str(), target_.c_str()) != 0) fail(target_, "renaming");
        renamed_ = true;
    }

private:
    std::filesystem::path target_;
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    // A symbolic link stays a link: the file it leads to is the one replaced.
    std::filesystem::path target = path;
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        target = std::filesystem::canonical(path, error);
        if (error) {
            errno = error.value();
            fail(path, "following its link");
        }
    }
    struct stat existing {};
    mode_t mode =
        ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : new_file_mode();
    TemporaryFile file(target);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = dos::retry_on_eintr(
            [&] { return ::write(file.fd(), bytes.data() + done, bytes.size() - done); });
        if (n == 0) errno = ENOSPC;
        if (n <= 0) fail(target, "writing");
        done += std::size_t(n);
    }
    if (::fchmod(file.fd(), mode) != 0) fail(target, "setting its permissions");
    if (::fsync(file.fd()) != 0) fail(target, "flushing it to the disk");
    file.close();
    file.rename_over();
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir_fd < 0) return;  // the file is in place; only the flush of the rename is missing
    ::fsync(dir_fd);
    ::close(dir_fd);
}

}  // namespace korvante::indextool
