#include "confinement/landlock_rules.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvante::confinement {
namespace {

// The rights by the Landlock version that brought them; the system's header may be older
// than the kernel, so the later ones are spelled out here.
constexpr uint64_t kExecute = 1ULL << 0;
constexpr uint64_t kWriteFile = 1ULL << 1;
constexpr uint64_t kReadFile = 1ULL << 2;
constexpr uint64_t kReadDir = 1ULL << 3;
constexpr uint64_t kRemoveDir = 1ULL << 4;
constexpr uint64_t kRemoveFile = 1ULL << 5;
constexpr uint64_t kMakeChar = 1ULL << 6;
constexpr uint64_t kMakeDir = 1ULL << 7;
constexpr uint64_t kMakeReg = 1ULL << 8;
constexpr uint64_t kMakeSock = 1ULL << 9;
constexpr uint64_t kMakeFifo = 1ULL << 10;
constexpr uint64_t kMakeBlock = 1ULL << 11;
constexpr uint64_t kMakeSym = 1ULL << 12;
constexpr uint64_t kRefer = 1ULL << 13;     // version 2
constexpr uint64_t kTruncate = 1ULL << 14;  // version 3
constexpr uint64_t kIoctlDev = 1ULL << 15;  // version 5

constexpr uint64_t kVersion1 = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir |
                               kRemoveFile | kMakeChar | kMakeDir | kMakeReg | kMakeSock |
                               kMakeFifo | kMakeBlock | kMakeSym;

// The network rights (version 4), spelled out as the later file-system ones are.
constexpr uint64_t kBindTcp = 1ULL << 0;
constexpr uint64_t kConnectTcp = 1ULL << 1;
constexpr int kRulePort = 2;  // LANDLOCK_RULE_NET_PORT

struct RulesetAttr {
    uint64_t handled_access_fs;
    uint64_t handled_access_net;
};

struct NetPortAttr {
    uint64_t allowed_access;
    uint64_t port;
};

// Everything the kernel can refuse, by the version it offers.
uint64_t handled_by(int abi) {
    uint64_t rights = kVersion1;
    if (abi >= 2)
        rights |= kRefer;
    if (abi >= 3)
        rights |= kTruncate;
    if (abi >= 5)
        rights |= kIoctlDev;
    return rights;
}

// Rights that only a folder can carry; a rule on a file may hold none of them.
constexpr uint64_t kFolderOnly = kReadDir | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir |
                                 kMakeReg | kMakeSock | kMakeFifo | kMakeBlock | kMakeSym |
                                 kRefer;

uint64_t rights_of(PathAccess access) {
    switch (access) {
    case PathAccess::Read:
        return kReadFile | kReadDir;
    case PathAccess::OpenFolder:
        return kReadDir;
    case PathAccess::ReadWrite:
        // No links, devices, FIFOs or sockets are made in a drive, and nothing in it runs.
        return kReadFile | kReadDir | kWriteFile | kTruncate | kMakeReg | kMakeDir |
               kRemoveFile | kRemoveDir | kRefer;
    case PathAccess::WriteFile:
        return kWriteFile | kTruncate;
    case PathAccess::MakeFilesIn:
        return kMakeReg | kWriteFile | kTruncate;
    case PathAccess::ReplaceIn:
        return kMakeReg | kWriteFile | kTruncate | kRemoveFile;
    case PathAccess::Scratch:
        return ~kExecute;
    }
    return 0;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string failed(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

int landlock_abi() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0,
                               LANDLOCK_CREATE_RULESET_VERSION);
    return abi < 0 ? 0 : int(abi);
}

LandlockResult restrict_file_system(std::span<const PathRule> rules,
                                    std::span<const PortRule> ports) {
    LandlockResult result;
    result.abi = landlock_abi();
    if (result.abi == 0)
        return result;
    const uint64_t handled = handled_by(result.abi);
    // The file-system rights; the network ones only for a process that names its ports
    // (the others make no sockets at all: the system call filter's concern).
    const bool network = !ports.empty() && result.abi >= 4;
    RulesetAttr attr{};
    attr.handled_access_fs = handled;
    attr.handled_access_net = network ? kBindTcp | kConnectTcp : 0;
    const std::size_t attr_size = network ? sizeof attr : sizeof attr.handled_access_fs;
    const Fd ruleset(int(::syscall(SYS_landlock_create_ruleset, &attr, attr_size, 0)));
    if (ruleset.get() < 0) {
        result.error = failed("cannot make the Landlock rules");
        return result;
    }
    for (const PathRule& rule : rules) {
        const Fd path(::open(rule.path.c_str(), O_PATH | O_CLOEXEC));
        if (path.get() < 0)
            continue;
        struct stat status {};
        if (::fstat(path.get(), &status) != 0)
            continue;
        uint64_t allowed = rights_of(rule.access) & handled;
        if (!S_ISDIR(status.st_mode))
            allowed &= ~kFolderOnly;
        if (allowed == 0)
            continue;
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = allowed;
        beneath.parent_fd = path.get();
        // A pipe or socket (/dev/stdout, say) is no place in the file system: the kernel
        // takes no rule for it, and leaves its reopening through /proc to its owner.
        if (::syscall(SYS_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH,
                      &beneath, 0) != 0 && errno != EBADFD) {
            result.error = failed(("cannot let the run reach " + rule.path.string()).c_str());
            return result;
        }
    }
    for (const PortRule& rule : network ? ports : std::span<const PortRule>{}) {
        NetPortAttr port{};
        port.allowed_access = (rule.bind ? kBindTcp : 0) | (rule.connect ? kConnectTcp : 0);
        port.port = rule.port;
        if (port.allowed_access != 0 &&
            ::syscall(SYS_landlock_add_rule, ruleset.get(), kRulePort, &port, 0) != 0) {
            result.error = failed(("cannot allow port " + std::to_string(rule.port)).c_str());
            return result;
        }
    }
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        result.error = failed("cannot restrict the run with Landlock");
        return result;
    }
    result.confined = true;
    return result;
}

}  // namespace korvante::confinement
