#pragma once
// `--confined` for the benchmarks: the measuring goes on inside the walls a korvante run
// puts up (Landlock to the folders the benchmark works in, the system call filter), so
// that its figures can be set against an unconfined run of the same build
// (bench/confinement-ratios runs both).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <sys/wait.h>
#include <unistd.h>

#include "confinement/confinement.h"
#include "dos/eintr_retry.h"

namespace korvante::bench {

// Takes a leading --confined off the arguments; whether it was there.
inline bool take_confined_flag(int& argc, char**& argv) {
    if (argc < 2 || std::strcmp(argv[1], "--confined") != 0)
        return false;
    argv[1] = argv[0];
    ++argv;
    --argc;
    return true;
}

// Goes on in a confined child; the parent, outside the walls, waits for it, runs
// clean_up (a confined process cannot remove the folder it was given) and ends with the
// child's status.
inline void continue_confined(std::span<const confinement::PathRule> paths,
                              const std::function<void()>& clean_up) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child > 0) {
        int status = 0;
        (void)dos::retry_on_eintr([&] { return ::waitpid(child, &status, 0); });
        if (clean_up)
            clean_up();
        std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    const confinement::Confinement walls = confinement::confine({.paths = paths, .extra_calls = {}});
    if (!walls.error.empty() || !walls.file_system) {
        std::fprintf(stderr, "cannot confine the benchmark: %s\n",
                     walls.error.empty() ? "this kernel has no Landlock" : walls.error.c_str());
        std::_Exit(1);
    }
    std::fputs("(confined)\n", stdout);
}

}  // namespace korvante::bench
