#pragma once
// One headless run of an application for the fuzz drivers: the run-time on a directory
// with a key script, within an instruction and a time budget, and how the run ended.
// Every run must end as a run may; Ending::Other is a fault of the run-time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/console.h"

namespace korvante::fuzz {

enum class Ending { NotLoaded, Exit, KeysUsedUp, FatalReport, MachineFault, Budget, Other };
inline constexpr const char* kEndingNames[] = {"start module not loaded (status 80h)",
                                               "exit through DOS (any other status)",
                                               "keys used up",
                                               "fatal report",
                                               "machine-fault report",
                                               "instruction or time budget spent",
                                               "other"};

struct RunLimits {
    uint64_t instructions = 3'000'000;
    std::chrono::milliseconds time{2000};
};

struct RunResult {
    Ending ending = Ending::Other;
    std::string what;  // the exit status, or the exception that escaped
};

// Runs the application in `app_dir` (drive C:) at a fixed clock with `keys` typed. An
// exception that escapes the run is caught and ends it as Ending::Other.
RunResult run_headless(const std::filesystem::path& app_dir, const std::vector<dos::Key>& keys,
                       const RunLimits& limits);

// How a run with this exit status and these notices ended.
Ending ending_of(int code, const std::vector<std::string>& notices);

}  // namespace korvante::fuzz
