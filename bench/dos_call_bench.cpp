// INT 21h calls from module code through the DOS layer's table: loops of 1,000,000 calls of
// three cheap functions (19h current drive, 30h version, 2Ch time of day), against the same
// loop with two NOPs where the INT 21h is. Each figure is the median of several interleaved
// runs, in this one run; the ratio (a call's time over a loop step's) is what compares
// across builds.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "dos/dos.h"
#include "machine/machine.h"
#include "silent_console.h"

namespace {

using namespace korvante;

constexpr uint16_t kCalls = 50000;
constexpr int kLoops = 20;  // kLoops loops of kCalls: 1,000,000 calls
constexpr int kRounds = 7;
constexpr uint16_t kPsp = 0x0100;
constexpr uint16_t kCode = 0x3000;

// mov si, kCalls; again: mov ah, FUNCTION; int 21h (or nop nop); dec si; jnz again; hlt
// (SI, since the functions give back values in CX)
std::vector<uint8_t> loop_code(uint8_t function, bool call) {
    return {0xBE, uint8_t(kCalls & 0xFF), uint8_t(kCalls >> 8),
            0xB4, function,
            uint8_t(call ? 0xCD : 0x90), uint8_t(call ? 0x21 : 0x90),
            0x4E,
            0x75, 0xF9,
            0xF4};
}

// Seconds for kLoops runs of the loop.
double time_loops(machine::Machine& m, const std::vector<uint8_t>& code) {
    m.memory.write_block(kCode, 0, code);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLoops; ++i) {
        auto& s = m.cpu.state;
        s.cs() = s.ds() = s.es() = s.ss() = kCode;
        s.ip = 0;
        s.sp() = 0xFFFE;
        const machine::StopReason stop = m.cpu.run(uint64_t(kCalls) * 64);
        if (stop != machine::StopReason::Halted) {
            std::fprintf(stderr, "dos-call-bench: the loop did not end at its HLT (%s)\n",
                         stop == machine::StopReason::Fault ? m.cpu.fault().describe().c_str()
                                                            : stop == machine::StopReason::Budget ? "its budget" : "a stop");
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    bench::SilentConsole console;
    dos::Settings settings;
    settings.drives['C'] = std::filesystem::temp_directory_path();
    machine::Machine m;
    dos::Dos dos(m, console, settings);
    dos.start_program(kPsp);

    const struct {
        uint8_t function;
        const char* what;
    } functions[] = {{0x19, "19h current drive"}, {0x30, "30h version"}, {0x2C, "2Ch time"}};
    std::vector<double> base;
    std::vector<std::vector<double>> calls(std::size(functions));
    for (int round = 0; round < kRounds; ++round) {
        base.push_back(time_loops(m, loop_code(0x19, false)));
        for (std::size_t f = 0; f < std::size(functions); ++f)
            calls[f].push_back(time_loops(m, loop_code(functions[f].function, true)));
    }
    const double count = double(kCalls) * kLoops;
    const double step = median(base) / count;
    std::printf("loop step with NOPs: %.1f ns (the baseline)\n", step * 1e9);
    for (std::size_t f = 0; f < std::size(functions); ++f) {
        const double call = median(calls[f]) / count - step;
        std::printf("INT 21h %-18s %7.1f ns a call, %5.2f loop steps\n", functions[f].what,
                    call * 1e9, call / step);
    }
}
