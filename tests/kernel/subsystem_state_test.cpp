// Each run-time holds its own copy of every subsystem's state, starting from the defaults.

#include <gtest/gtest.h>

#include <memory>

#include "dos/dos.h"
#include "kernel/runtime.h"
#include "machine/machine.h"
#include "support/scripted_console.h"

namespace korvante::kernel {
namespace {

struct Counter {
    int value = 7;
};
struct Other {
    int value = 1;
};

TEST(SubsystemState, EachRunTimeHasItsOwnStartingFromTheDefaults) {
    testing::ScriptedConsole console;
    machine::Machine machine;
    dos::Dos dos(machine, console, dos::Settings{});
    auto first = std::make_unique<Runtime>(machine, dos);
    Runtime second(machine, dos);

    first->state<Counter>().value = 42;
    EXPECT_EQ(first->state<Counter>().value, 42);
    EXPECT_EQ(second.state<Counter>().value, 7);
    EXPECT_EQ(first->state<Other>().value, 1);
    first.reset();
    EXPECT_EQ(second.state<Counter>().value, 7);
}

}  // namespace
}  // namespace korvante::kernel
