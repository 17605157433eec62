#include "confinement/confinement.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <vector>

namespace korvante::confinement {

Confinement confine(const Walls& walls) {
    Confinement result;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        result.error = std::string("cannot set no_new_privs: ") + std::strerror(errno);
        return result;
    }
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer report names the source lines from the program's own file.
    std::vector<PathRule> paths(walls.paths.begin(), walls.paths.end());
    paths.push_back({"/proc/self/exe", PathAccess::Read});
    const LandlockResult landlock = restrict_file_system(paths, walls.ports);
#else
    const LandlockResult landlock = restrict_file_system(walls.paths, walls.ports);
#endif
    result.landlock_abi = landlock.abi;
    result.file_system = landlock.confined;
    if (!landlock.error.empty()) {
        result.error = landlock.error;
        return result;
    }
    result.error = install_syscall_filter(walls.extra_calls);
    result.system_calls = result.error.empty();
    return result;
}

}  // namespace korvante::confinement
