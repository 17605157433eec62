// core-comparison [ROUNDS]: the benchmark program on our interpreter and on the library
// cores a user could embed instead, libx86emu (an interpreter) and Unicorn in 16-bit mode
// (a translating core), in one run. Each core starts from the same registers and memory,
// runs to the program's INT 64h, and must leave the same results in its data segment.
// Instructions per second are counted with our interpreter's instruction count, since
// the others count none (or not the same way). Each core runs three times; the best time
// counts.
#include <unicorn/unicorn.h>
#include <x86emu.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "workload.h"

using namespace korvante;

namespace {

constexpr int kRepeats = 3;
constexpr uint32_t kOneMegabyte = 0x100000;
// Real-mode addresses are segment times 16 plus offset, so this is the physical address of the
// result words. All three cores are read back at this one place.
constexpr uint32_t kResultBase = uint32_t(bench::kDataSegment) * 16 + bench::kMatchCounter;
constexpr uint32_t kResultBytes = 4;

using Clock = std::chrono::steady_clock;

// Widens before shifting so that the segment's top bits survive: 1234h:0010h gives 12350h. The sum
// isn't wrapped at one megabyte.
uint32_t linear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }

// An empty problem means the run succeeded. Both best_of and the output in main decide by that, so
// a failing run must fill it in.
struct Result {
    double seconds = 0;
    std::vector<uint8_t> results;  // the workload's result words
    std::string problem;
};

// Sets instructions only after a run that reached its end. The rates of the other two cores are
// worked out from the same count.
Result run_ours(const std::vector<uint8_t>& image, uint64_t& instructions) {
    Result r;
    auto program = std::make_unique<bench::FlatProgram>();
    if (!program->load(image, r.problem)) return r;
    bench::FlatRun run = program->run(1ull << 40);
    if (!run.reached_end) {
        r.problem = run.problem;
        return r;
    }
    instructions = run.instructions;
    r.seconds = run.seconds;
    for (uint32_t i = 0; i < kResultBytes; ++i)
        r.results.push_back(program->pc().memory.read8(kResultBase + i));
    return r;
}

// libx86emu: INT 64h reaches the interrupt handler, which stops the run.
int stop_at_interrupt(x86emu_t* emu, u8, unsigned) {
    x86emu_stop(emu);
    // A nonzero return tells the library that the interrupt has been dealt with, so it doesn't go
    // on through the interrupt vector table.
    return 1;
}

Result run_x86emu(const std::vector<uint8_t>& image) {
    Result r;
    x86emu_t* emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
    const uint32_t at = linear(bench::kCodeSegment, bench::kCodeOffset);
    for (std::size_t i = 0; i < image.size(); ++i) x86emu_write_byte(emu, unsigned(at + i), image[i]);
    // Segment registers go through the library call because it sets the cached base along with the
    // selector, and addresses are formed from that base.
    x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, bench::kCodeSegment);
    x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, bench::kDataSegment);
    x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, bench::kDataSegment);
    x86emu_set_seg_register(emu, emu->x86.R_SS_SEL, bench::kStackSegment);
    emu->x86.R_IP = bench::kCodeOffset;
    emu->x86.R_SP = bench::kStackPointer;
    x86emu_set_intr_handler(emu, stop_at_interrupt);
    const auto start = Clock::now();
    // Flags of 0 set no limit on time or instructions, so the program's own INT 64h, through the
    // handler, is what ends the run.
    x86emu_run(emu, 0);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (uint32_t i = 0; i < kResultBytes; ++i)
        r.results.push_back(uint8_t(x86emu_read_byte(emu, kResultBase + i)));
    x86emu_done(emu);
    return r;
}

void stop_unicorn(uc_engine* uc, uint32_t, void*) { uc_emu_stop(uc); }

Result run_unicorn(const std::vector<uint8_t>& image) {
    Result r;
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
        r.problem = "uc_open failed";
        return r;
    }
    // Unicorn starts with no memory at all, so the megabyte has to be mapped before the image can
    // be written.
    uc_mem_map(uc, 0, kOneMegabyte, UC_PROT_ALL);
    uc_mem_write(uc, linear(bench::kCodeSegment, bench::kCodeOffset), image.data(), image.size());
    auto set = [&](int reg, uint16_t v) {
        // uc_reg_write takes a bare pointer and reads as many bytes as the register needs, so the
        // value is first widened to 64 bits.
        uint64_t value = v;
        uc_reg_write(uc, reg, &value);
    };
    set(UC_X86_REG_CS, bench::kCodeSegment);
    set(UC_X86_REG_DS, bench::kDataSegment);
    set(UC_X86_REG_ES, bench::kDataSegment);
    set(UC_X86_REG_SS, bench::kStackSegment);
    set(UC_X86_REG_SP, bench::kStackPointer);
    set(UC_X86_REG_IP, bench::kCodeOffset);
    uc_hook hook;
    // A begin address above the end address (1 and 0) makes the hook apply at every address.
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(stop_unicorn), nullptr, 1, 0);
    const auto start = Clock::now();
    // Start and end are linear addresses. The end lies just past the mapped memory, and the two
    // zeros mean no time limit and no instruction limit, so the stop is left to the interrupt
    // hook.
    const uc_err err = uc_emu_start(uc, linear(bench::kCodeSegment, bench::kCodeOffset),
                                    kOneMegabyte, 0, 0);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (err != UC_ERR_OK) r.problem = uc_strerror(err);
    r.results.resize(kResultBytes);
    uc_mem_read(uc, kResultBase, r.results.data(), kResultBytes);
    uc_close(uc);
    return r;
}

// Returns the first failure at once, even after good runs. Otherwise the shortest time wins: 0.52,
// 0.49 and 0.50 s give 0.49 s. The test for i == 0 is needed because best starts at 0 seconds,
// which no run could beat.
template <class Run>
Result best_of(Run run) {
    Result best;
    for (int i = 0; i < kRepeats; ++i) {
        Result r = run();
        if (!r.problem.empty()) return r;
        if (i == 0 || r.seconds < best.seconds) best = r;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    long rounds = 20000;
    // The argument is parsed inside the condition, so without one rounds keeps its default. Text
    // that isn't a number parses as 0 and leads to the usage message; the upper limit keeps the
    // cast to 16 bits exact.
    if (argc > 2 || (argc == 2 && (rounds = std::strtol(argv[1], nullptr, 10)) <= 0) ||
        rounds > 65535) {
        std::fprintf(stderr, "usage: core-comparison [ROUNDS 1-65535]\n");
        return 2;
    }
    const std::vector<uint8_t> image = bench::workload_program(uint16_t(rounds));

    uint64_t instructions = 0;
    // Our interpreter goes first: its run supplies the instruction count, and its results are what
    // the others are compared with.
    const Result ours = best_of([&] { return run_ours(image, instructions); });
    const Result x86emu = best_of([&] { return run_x86emu(image); });
    const Result unicorn = best_of([&] { return run_unicorn(image); });

    std::printf("workload: %ld rounds, %llu instructions\n", rounds,
                static_cast<unsigned long long>(instructions));
    bool ok = true;
    auto show = [&](const char* name, const Result& r) {
        if (!r.problem.empty()) {
            std::printf("%-14s failed: %s\n", name, r.problem.c_str());
            ok = false;
            return;
        }
        // The last column divides by our time: 5 s against our 2 s prints 2.50. A difference in
        // the results still prints the row but makes the exit status 1.
        const bool same = r.results == ours.results;
        std::printf("%-14s %8.3f s  %7.1f million instructions/s  ours is %5.2f times as fast%s\n",
                    name, r.seconds, double(instructions) / r.seconds / 1e6,
                    r.seconds / ours.seconds, same ? "" : "  (RESULTS DIFFER)");
        ok = ok && same;
    };
    show("interpreter", ours);
    show("libx86emu", x86emu);
    show("unicorn-16bit", unicorn);
    return ok ? 0 : 1;
}
