#pragma once
// A mistake in how korvante was called: a bad option, value or key script. The command
// reports the message and ends with exit status 2 before anything runs.

#include <stdexcept>

namespace korvante::host {

inline constexpr int kUsageExit = 2;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace korvante::host
