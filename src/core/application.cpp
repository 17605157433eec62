#include "core/application.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/bootstrap.h"
#include "core/data_image.h"
#include "core/module_loader.h"
#include "core/opcode_map.h"
#include "core/startup.h"
#include "datafile/module_statements.h"
#include "dos/dos.h"
#include "dos/program_exit.h"
#include "kernel/memory_image.h"
#include "kernel/program_end.h"
#include "kernel/runtime.h"
#include "kernel/service_gate.h"
#include "machine/machine.h"
#include "screen/screen_state.h"
#include "screen/video_output.h"

namespace korvante::core {

namespace {
// Module code runs in slices of this many instructions (a few milliseconds), so that the
// front end can show the screen while a long computation runs.
constexpr uint64_t kSliceInstructions = 2'000'000;
// With a budget the slices are short, so that the time is looked at often even when every
// instruction is a service call.
constexpr uint64_t kBudgetSliceInstructions = 10'000;

// What module code may still use of the run's budgets.
class RunBudget {
public:
    using Clock = std::chrono::steady_clock;

    // Without an instruction budget the limit is UINT64_MAX, so the same arithmetic serves both
    // cases. Either budget alone is enough to choose the short slices.
    RunBudget(const ApplicationOptions& options, uint64_t executed_before)
        : instructions_(options.instruction_budget.value_or(UINT64_MAX)),
          time_(options.time_budget),
          first_(executed_before),
          slice_(options.instruction_budget || options.time_budget ? kBudgetSliceInstructions
                                                                   : kSliceInstructions) {
        if (time_) deadline_ = Clock::now() + *time_;
    }

    // Why the run ends now, if a budget is spent.
    std::optional<std::string> spent(uint64_t executed) const {
        // Tested before the time, so this message wins when both budgets are spent.
        if (executed - first_ >= instructions_)
            return "the instruction budget of " + std::to_string(instructions_) + " ran out";
        if (time_ && Clock::now() >= deadline_)
            return "the time budget of " + std::to_string(time_->count()) + " ms ran out";
        return std::nullopt;
    }
    uint64_t next_slice(uint64_t executed) const {
        // Call only after spent() has returned nothing for the same count, or the unsigned
        // subtraction could wrap. A budget of 25,000 gives slices of 10,000, 10,000 and 5,000 when
        // each runs in full.
        return std::min(slice_, instructions_ - (executed - first_));
    }

private:
    uint64_t instructions_;
    std::optional<std::chrono::milliseconds> time_;
    Clock::time_point deadline_{};
    uint64_t first_;
    uint64_t slice_;
};

}  // namespace

Application::Application(ApplicationOptions options, dos::Console& console)
    : machine_(std::make_unique<machine::Machine>()), options_(std::move(options)) {
    dos_ = std::make_unique<dos::Dos>(*machine_, console, options_.dos);
    runtime_ = std::make_unique<kernel::Runtime>(*machine_, *dos_);
    screen::screen_state(*runtime_).editing_keys = options_.editing_keys;
    datafile::install_module_loader(*runtime_, load_module_file);
    gate_ = std::make_unique<kernel::ServiceGate>(*runtime_, opcode_map(), screen::full_refresh);
    if (options_.trace_file && !gate_->open_trace(*options_.trace_file))
        throw std::runtime_error("cannot write the trace " + options_.trace_file->string() + ": " +
                                 std::strerror(errno));
}

// Defined here, where the types behind the unique_ptr members are complete. Members go in reverse
// order of declaration, so the gate and the run-time go before the machine they were built on.
Application::~Application() = default;

machine::Machine& Application::machine() { return *machine_; }
dos::Dos& Application::dos() { return *dos_; }
dos::Bios& Application::bios() { return dos_->bios(); }
kernel::Runtime& Application::runtime() { return *runtime_; }
const std::vector<std::string>& Application::notices() const {
    // DOS's notices (about host files) join the run-time's, each once.
    std::vector<std::string>& all = runtime_->notices;
    for (const std::string& notice : dos_->notices())
        if (std::find(all.begin(), all.end(), notice) == all.end()) all.push_back(notice);
    return all;
}

void Application::start_up() {
    // A caller may start up, place its own code and then call run_at(), which comes here again; a
    // second pass would write the memory images anew.
    if (started_) return;
    started_ = true;
    dos_->start_program(kernel::seg::kPsp);
    write_data_image(machine_->memory);

    auto& rom = dos_->rom();
    using Exit = machine::RomStubs::Exit;
    // The stubs have to be added first, since their addresses are the targets of the entry jumps.
    // They capture this, so the object must outlive any running of the CPU.
    const machine::FarPtr gate =
        rom.add([this](machine::Cpu&) { gate_->on_service_interrupt(); }, Exit::None);
    const machine::FarPtr brk =
        rom.add([this](machine::Cpu&) { kernel::break_handler(*runtime_); }, Exit::None);
    write_entry_jumps(machine_->memory, gate, brk);
    write_bootstrap(machine_->memory);

    // The qualifier picks the free function; a bare start_up would find this member.
    core::start_up(*runtime_);
}

int Application::run(const std::function<void()>& tick) {
    return run_at(kernel::code::kBootstrap, tick);
}

int Application::run_at(uint16_t code_offset, const std::function<void()>& tick) {
    try {
        // Inside the try block, so a ProgramExit thrown during the start-up also becomes the
        // return value.
        start_up();
        auto& cpu = machine_->cpu;
        cpu.state.cs() = kernel::seg::kCode;
        cpu.state.ip = code_offset;
        // Only CS, IP and the flags are set here; other registers stay as the start-up or the
        // caller left them.
        cpu.state.flags = uint16_t(machine::flags::kFixedOn | machine::flags::IF);
        // Created after the start-up, so neither its time nor its instructions count, and each
        // call gets fresh budgets.
        const RunBudget budget(options_, cpu.instructions());
        while (true) {
            // Checked before the slice, so a budget of zero ends the run before any code executes.
            if (const auto why_spent = budget.spent(cpu.instructions())) {
                fault_message_ = *why_spent;
                return kBudgetExit;
            }
            const machine::StopReason why = cpu.run(budget.next_slice(cpu.instructions()));
            // Module code may poll the tick count in the BIOS data area directly.
            dos_->bios().refresh_tick_count();
            // Comes before the stop reason is looked at, so the screen is also shown after a slice
            // that ended in HLT or a fault. A ProgramExit skips it.
            if (tick) tick();
            switch (why) {
            // Budget here means that the slice is used up, not the run's own budget, which the top
            // of the loop checks.
            case machine::StopReason::Budget:
            case machine::StopReason::Requested:
                continue;
            case machine::StopReason::Halted:
                fault_message_ = "the program halted the processor (HLT) with no way to wake it";
                return kMachineFaultExit;
            case machine::StopReason::Fault:
                fault_message_ = cpu.fault().describe();
                return kMachineFaultExit;
            }
        }
    } catch (const dos::ProgramExit& exit) {
        return exit.code;
    }
}

}  // namespace korvante::core
