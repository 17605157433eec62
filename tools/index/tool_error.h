#pragma once
// The one way the index tool gives up: a message for the user and the exit status.

#include <stdexcept>
#include <string>

namespace korvante::indextool {

inline constexpr int kExitClean = 0;
inline constexpr int kExitFaults = 1;  // faults found, or the file's content refused the work
inline constexpr int kExitUsage = 2;   // bad command line, or a file that cannot be read or written

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int exit_status = kExitUsage)
        : std::runtime_error(message), exit_status_(exit_status) {}
    int exit_status() const { return exit_status_; }

private:
    int exit_status_;
};

}  // namespace korvante::indextool
