#pragma once
// Opening host files as a DOS drive may: below a directory one name at a time, following
// no symbolic link, and only regular files. A name planted in an application directory
// can then neither lead out of it nor stop the run: a FIFO waits in open(2) for its other
// end, and DOS knows only files, directories and its own devices anyway.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvante::dos {

enum class HostRefusal : uint8_t {
    None,
    SymbolicLink,    // a name on the way is a link
    NotRegularFile,  // a FIFO, socket or device node
    Directory,       // the last name is a directory
    HardLink,        // a regular file with more than one link, refused by the mode
    Exists,          // an exclusive create met a name that is there
    System,          // the host said no; error holds errno
};

struct [[nodiscard]] HostFile {
    int fd = -1;  // the caller's to close when ok()
    HostRefusal refusal = HostRefusal::None;
    int error = 0;
    bool ok() const { return fd >= 0; }
    // What went wrong, for a message: "is a symbolic link", or the host's own text.
    std::string reason() const;
};

// A host descriptor, closed with the object.
class HostFd {
public:
    HostFd() = default;
    explicit HostFd(int fd) : fd_(fd) {}
    ~HostFd();
    HostFd(HostFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HostFd& operator=(HostFd&& other) noexcept;
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// A directory opened below a drive's root, for the *at calls on the names in it.
struct [[nodiscard]] HostDirectory {
    HostFd fd;
    HostRefusal refusal = HostRefusal::None;
    int error = 0;
    bool ok() const { return fd.get() >= 0; }
};

// Opens the directory `relative` (plain names, no "." or ".."; empty for the root itself)
// below `root`, one name at a time and following no symbolic link on the way. The root
// itself is taken as the host names it.
HostDirectory open_directory_below(const std::filesystem::path& root,
                                   const std::filesystem::path& relative);

// Whether a name can name an entry of a directory: neither empty nor "." nor "..", and
// no path.
bool plain_name(const std::filesystem::path& name);

struct HostOpenMode {
    int access = 0;  // O_RDONLY, O_WRONLY or O_RDWR
    bool create = false;    // make the file when it is missing
    bool truncate = false;  // empty it once it is known to be a regular file
    bool append = false;
    bool exclusive = false;  // with create: only a file that is not there yet (Exists)
    bool refuse_hard_links = false;  // a file with more than one link is HardLink
    mode_t create_mode = 0666;
};

// Opens the file `relative` (plain names) below the directory `root`, through
// open_directory_below.
HostFile open_below(const std::filesystem::path& root, const std::filesystem::path& relative,
                    const HostOpenMode& mode);

// The printer's file, for the host: the file's name inside its directory under the same
// rules, created when missing, emptied first when replace is set, else appended to.
HostFile open_printer_file(const std::filesystem::path& file, bool replace);

}  // namespace korvante::dos
