#pragma once
// Runs of the built executables as a user starts them, for the crash tests: output
// discarded, and optionally stopped by the run-time itself right before its Nth host
// write of a file (KORVANTE_TEST_STOP_BEFORE_WRITE, dos/file_table.h).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace korvante::testing {

inline std::string built_executable(const std::string& name) {
    return std::string(KORVANTE_BIN_DIR) + "/" + name;
}

// How a run ended.
struct RunEnd {
    bool killed = false;  // by SIGKILL
    int exit_status = -1;
    bool exited_with(int status) const { return !killed && exit_status == status; }
};

// Starts the executable with `args` (argv[0] first), stopped before its write `stop_before`
// (0: never); returns the pid, or -1.
inline pid_t start_run(const std::vector<std::string>& args, uint64_t stop_before = 0) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("KORVANTE_TEST_STOP_BEFORE_WRITE=", 0) != 0) env.push_back(*e);
    if (stop_before != 0)
        env.push_back("KORVANTE_TEST_STOP_BEFORE_WRITE=" + std::to_string(stop_before));
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

inline RunEnd wait_run(pid_t pid) {
    RunEnd end;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return end;
    if (WIFSIGNALED(status)) end.killed = WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
    return end;
}

inline RunEnd run(const std::vector<std::string>& args, uint64_t stop_before = 0) {
    return wait_run(start_run(args, stop_before));
}

}  // namespace korvante::testing
