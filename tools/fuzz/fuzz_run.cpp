#include "fuzz_run.h"

#include <exception>

#include "core/application.h"
#include "host/headless_console.h"
#include "host/key_script.h"

namespace korvante::fuzz {

Ending ending_of(int code, const std::vector<std::string>& notices) {
    for (const std::string& n : notices)
        if (n.starts_with("ADSTART.OLY was found but could not be loaded"))
            return Ending::NotLoaded;
    switch (code) {
        case 0: return Ending::Exit;
        case host::kKeysUsedUpExit: return Ending::KeysUsedUp;
        case 4: return Ending::FatalReport;
        case core::kMachineFaultExit: return Ending::MachineFault;
        case core::kBudgetExit: return Ending::Budget;
        // Any other status a program gives DOS 4Ch is its own (a module may end with 1).
        default: return code >= 0 && code <= 0xFF ? Ending::Exit : Ending::Other;
    }
}

RunResult run_headless(const std::filesystem::path& app_dir, const std::vector<dos::Key>& keys,
                       const RunLimits& limits) {
    RunResult result;
    try {
        core::ApplicationOptions options;
        options.dos.drives['C'] = app_dir;
        options.dos.fixed_clock_seconds = 9 * 3600;
        options.instruction_budget = limits.instructions;
        options.time_budget = limits.time;
        host::HeadlessConsole console(keys);
        core::Application application(options, console);
        const int code = application.run();
        result.ending = ending_of(code, application.notices());
        result.what = "exit status " + std::to_string(code);
    } catch (const std::exception& e) {
        result.what = std::string("an exception escaped: ") + e.what();
    }
    return result;
}

}  // namespace korvante::fuzz
