#pragma once
// One run of a KORVANTE application: the machine, DOS, the run-time's start-up and
// bootstrap, and the CPU loop until the program ends.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/settings.h"

namespace korvante::machine {
struct Machine;
}
namespace korvante::dos {
class Dos;
class Bios;
}

namespace korvante::kernel {
struct Runtime;
class ServiceGate;
}

namespace korvante::core {

struct ApplicationOptions {
    dos::Settings dos;  // drives (C: = the application directory), PATH, country, ...
    // Writes one line per service call (opcode name, operands, outcome) when set.
    std::optional<std::filesystem::path> trace_file;
    // End the run with kBudgetExit once module code (with the bootstrap and the ROM's
    // code) has run this many instructions, or once the run has taken this long, for
    // callers that need every run to end whatever the code does (the module fuzz
    // driver). The time is looked at between short slices of code, so a run may take a
    // little longer.
    std::optional<uint64_t> instruction_budget;
    std::optional<std::chrono::milliseconds> time_budget;
    // Entry fields take Backspace, Del and Ctrl-End as editing keys and refuse Esc
    // (screen::ScreenState::editing_keys).
    bool editing_keys = false;
};

// Exit status when the machine itself stopped (an instruction it refuses, HLT with no
// way to wake): not a DOS exit code, so that callers can tell it apart.
inline constexpr int kMachineFaultExit = 70;
// Exit status when a budget of ApplicationOptions ran out.
inline constexpr int kBudgetExit = 71;

class Application {
public:
    // Throws std::runtime_error when the trace file cannot be written.
    Application(ApplicationOptions options, dos::Console& console);
    ~Application();

    // Runs the start-up, the bootstrap and module code until the program ends; returns
    // the DOS exit code (or kMachineFaultExit). `tick` runs between slices of module code
    // (a few milliseconds each), for the front end to show the screen.
    int run(const std::function<void()>& tick = {});

    // The start-up alone (DOS, the data area, the vectors, the start-up steps), for
    // callers that want to place code of their own before running. run() does it first.
    void start_up();
    // Runs from a code offset of the run-time code segment instead of the bootstrap.
    int run_at(uint16_t code_offset, const std::function<void()>& tick = {});

    // Why the machine stopped, when run() returned kMachineFaultExit or kBudgetExit.
    const std::string& fault_message() const { return fault_message_; }
    // Lines for the user beside the screen (a module file that was found but could not be
    // loaded, ...), for the front end to show once the run is over.
    const std::vector<std::string>& notices() const;

    machine::Machine& machine();
    dos::Dos& dos();
    dos::Bios& bios();
    kernel::Runtime& runtime();

private:
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<dos::Dos> dos_;
    std::unique_ptr<kernel::Runtime> runtime_;
    std::unique_ptr<kernel::ServiceGate> gate_;
    bool started_ = false;
    ApplicationOptions options_;
    std::string fault_message_;
};

}  // namespace korvante::core
