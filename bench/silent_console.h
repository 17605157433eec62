#pragma once
// A console for benchmarks: no keys (a wait for one ends the run with status 3), no
// bell, nothing shown.

#include <optional>

#include "dos/console.h"
#include "dos/program_exit.h"

namespace korvante::bench {

class SilentConsole : public dos::Console {
public:
    dos::Key wait_key() override { throw dos::ProgramExit{3}; }
    std::optional<dos::Key> peek_key() override { return std::nullopt; }
    void flush_keys() override {}
    void bell() override {}
    void present() override {}
};

}  // namespace korvante::bench
