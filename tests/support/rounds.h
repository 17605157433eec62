#pragma once
// How many rounds a test of several processes runs: fewer in the sanitizer build, whose
// processes run several times slower, so that the test command keeps its time.

namespace korvante::testing {

constexpr int rounds([[maybe_unused]] int release, [[maybe_unused]] int sanitized) {
#ifdef __SANITIZE_ADDRESS__
    return sanitized;
#else
    return release;
#endif
}

}  // namespace korvante::testing
