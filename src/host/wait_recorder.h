#pragma once
// Writes the screen as text at every keyboard wait, into numbered files of one folder
// (screen-0001.txt, screen-0002.txt, ...), so that a run can be followed step by step.

#include <cstddef>
#include <filesystem>

#include "host/screen_snapshot.h"

namespace korvante::host {

class WaitRecorder {
public:
    // Creates the folder if needed; throws std::runtime_error when it cannot.
    explicit WaitRecorder(std::filesystem::path folder);

    void record(const ScreenSnapshot& shot);
    std::size_t count() const { return count_; }

    static std::filesystem::path file_name(const std::filesystem::path& folder, std::size_t n);

private:
    std::filesystem::path folder_;
    std::size_t count_ = 0;
};

}  // namespace korvante::host
