// cpu-benchmark [ROUNDS]: runs the benchmark program on the interpreter and on the plain
// reference core, checks that both end in the same state, and prints emulated
// instructions per second for each and their ratio. Each core runs three times; the best
// time counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_walls.h"
#include "reference_core.h"
#include "workload.h"

using namespace korvante;

namespace {

constexpr uint64_t kMaxInstructions = 1ull << 40;
constexpr int kRepeats = 3;

struct Timing {
    uint64_t instructions = 0;
    double seconds = 0;
    double per_second() const { return seconds > 0 ? double(instructions) / seconds : 0; }
};

}  // namespace

int main(int argc, char** argv) {
    const bool confined = korvante::bench::take_confined_flag(argc, argv);
    long rounds = 20000;
    if (argc > 2 || (argc == 2 && (rounds = std::strtol(argv[1], nullptr, 10)) <= 0) ||
        rounds > 65535) {
        std::fprintf(stderr, "usage: cpu-benchmark [--confined] [ROUNDS 1-65535]\n");
        return 2;
    }
    if (confined)
        korvante::bench::continue_confined({}, {});
    std::vector<uint8_t> image = bench::workload_program(uint16_t(rounds));
    std::string problem;

    Timing fast;
    std::unique_ptr<bench::FlatProgram> program;
    for (int i = 0; i < kRepeats; ++i) {
        program = std::make_unique<bench::FlatProgram>();
        if (!program->load(image, problem)) {
            std::fprintf(stderr, "cpu-benchmark: %s\n", problem.c_str());
            return 1;
        }
        bench::FlatRun run = program->run(kMaxInstructions);
        if (!run.reached_end) {
            std::fprintf(stderr, "cpu-benchmark: interpreter: %s\n", run.problem.c_str());
            return 1;
        }
        if (i == 0 || run.seconds < fast.seconds) fast = {run.instructions, run.seconds};
    }

    Timing plain;
    std::unique_ptr<machine::Memory> memory;
    std::unique_ptr<bench::ReferenceCore> core;
    for (int i = 0; i < kRepeats; ++i) {
        // The reference core starts from the same registers and memory as the interpreter.
        bench::FlatProgram start;
        start.load(image, problem);
        memory = std::make_unique<machine::Memory>(start.pc().memory);
        core = std::make_unique<bench::ReferenceCore>(*memory);
        core->state = start.pc().cpu.state;
        auto begin = std::chrono::steady_clock::now();
        bool ok = core->run(kMaxInstructions);
        auto end = std::chrono::steady_clock::now();
        if (!ok) {
            std::fprintf(stderr, "cpu-benchmark: reference core: %s\n", core->problem().c_str());
            return 1;
        }
        double seconds = std::chrono::duration<double>(end - begin).count();
        if (i == 0 || seconds < plain.seconds) plain = {core->instructions(), seconds};
    }

    // Both must have done the same work.
    bool same = fast.instructions == plain.instructions;
    const machine::CpuState& a = program->pc().cpu.state;
    const machine::CpuState& b = core->state;
    // The interpreter went on into INT 64h, which pushed six bytes; the reference core
    // stopped in front of it.
    machine::CpuState at_end = a;
    at_end.sp() = uint16_t(at_end.sp() + 6);
    same = same && at_end.regs == b.regs && a.flags == b.flags;
    for (uint16_t offset = 0; same && offset < bench::kDataBytes; ++offset)
        same = program->pc().memory.read8(bench::kDataSegment, offset) ==
               memory->read8(bench::kDataSegment, offset);
    if (!same) {
        std::fprintf(stderr,
                     "cpu-benchmark: the two cores disagree about the result "
                     "(%llu/%llu instructions, flags %04X/%04X, AX %04X/%04X)\n",
                     static_cast<unsigned long long>(fast.instructions),
                     static_cast<unsigned long long>(plain.instructions), a.flags, b.flags,
                     a.regs[machine::AX], b.regs[machine::AX]);
        return 1;
    }

    std::printf("workload: %ld rounds, %llu instructions\n", rounds,
                static_cast<unsigned long long>(fast.instructions));
    std::printf("interpreter:    %8.3f s  %8.1f million instructions/s\n", fast.seconds,
                fast.per_second() / 1e6);
    std::printf("reference core: %8.3f s  %8.1f million instructions/s\n", plain.seconds,
                plain.per_second() / 1e6);
    std::printf("ratio: %.2f\n", plain.per_second() > 0 ? fast.per_second() / plain.per_second() : 0);
    return 0;
}
