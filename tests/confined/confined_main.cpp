// The tests of hostile DOS paths, run inside the walls a korvante run puts up: the process
// confines itself to a scratch folder (where each test makes its drives and the places
// outside them) before any test runs, so that the sandbox's own checks are shown to hold,
// and to work, confined.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "confinement/confinement.h"
#include "dos/eintr_retry.h"

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's check at the end needs a tracer, which the walls refuse.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    namespace fs = std::filesystem;
    std::string pattern = (fs::path(::testing::TempDir()) / "korvante-confined-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        return 1;
    }
    const fs::path scratch = pattern;
    // The tests run in a child; the parent, outside the walls, removes the scratch folder.
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child > 0) {
        int status = 0;
        (void)korvante::dos::retry_on_eintr([&] { return ::waitpid(child, &status, 0); });
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::setenv("TEST_TMPDIR", (scratch.string() + "/").c_str(), 1);

    using korvante::confinement::PathAccess;
    const korvante::confinement::PathRule paths[] = {
        {scratch, PathAccess::Scratch},
        {KORVANTE_SOURCE_DIR, PathAccess::Read},
        {"/etc/localtime", PathAccess::Read},  // file times as the local clock reads them
        {"/usr/share/zoneinfo", PathAccess::Read},
    };
    // The tests plant links and FIFOs to be refused; a run never makes them.
    const korvante::confinement::AllowedCall setup_calls[] = {
        {"symlink", "a test plants a link"},
        {"symlinkat", "a test plants a link"},
        {"link", "a test plants a hard link"},
        {"linkat", "a test plants a hard link"},
        {"mknod", "a test plants a FIFO"},
        {"mknodat", "a test plants a FIFO"},
    };
    const korvante::confinement::Confinement walls =
        korvante::confinement::confine({.paths = paths, .extra_calls = setup_calls});
    if (!walls.error.empty()) {
        std::fprintf(stderr, "cannot confine the tests: %s\n", walls.error.c_str());
        return 1;
    }
    if (!walls.file_system)
        std::fputs("this kernel has no Landlock: the tests run behind the system call filter "
                   "only\n", stderr);
    return RUN_ALL_TESTS();
}
