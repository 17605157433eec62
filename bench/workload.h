#pragma once
// The benchmark's 8086 program and the harness that runs a flat binary the way cpu-bench
// and cpu-benchmark both do: loaded at 110F:3000 with DS = ES = 0130h, SS:SP = 0110:0200,
// until its first INT 64h.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace korvante::bench {

inline constexpr uint16_t kCodeSegment = 0x110F;
inline constexpr uint16_t kCodeOffset = 0x3000;
inline constexpr uint16_t kDataSegment = 0x0130;
inline constexpr uint16_t kStackSegment = 0x0110;
inline constexpr uint16_t kStackPointer = 0x0200;
// Where the workload keeps its results, in its data segment.
inline constexpr uint16_t kMatchCounter = 0x1000;
inline constexpr uint16_t kHighByteCount = 0x1002;
inline constexpr uint16_t kDataBytes = 0x1004;  // the data the workload touches

// A CPU-bound program: fills a buffer with REP STOSW, runs a checksum loop over it with
// memory operands, shifts and carries, copies the result with REP MOVSW, calls a
// subroutine that counts bytes above 7Fh with conditional jumps, compares the two
// buffers with REPE CMPSB, and does it all `rounds` times before INT 64h.
std::vector<uint8_t> workload_program(uint16_t rounds);

struct FlatRun {
    machine::StopReason stop = machine::StopReason::Budget;
    uint64_t instructions = 0;  // up to, not including, the INT 64h
    double seconds = 0;
    bool reached_end = false;   // stopped at the INT 64h
    std::string problem;        // why not, when it did not
};

// A fresh machine holding one flat binary. Every interrupt vector but 64h leads to a stub
// that stops the run with a complaint, so a program that strays ends cleanly.
class FlatProgram {
public:
    FlatProgram();
    FlatProgram(const FlatProgram&) = delete;
    FlatProgram& operator=(const FlatProgram&) = delete;

    // Loads `image` at 110F:3000 and sets up the registers. Refuses an image that does not
    // fit below the end of memory.
    bool load(std::span<const uint8_t> image, std::string& problem);
    // Runs until INT 64h, HLT, a fault, an unexpected interrupt or max_instructions.
    FlatRun run(uint64_t max_instructions);

    machine::Machine& pc() { return *pc_; }

private:
    std::unique_ptr<machine::Machine> pc_;
    int unexpected_ = -1;  // the vector taken that has no handler
};

}  // namespace korvante::bench
