#pragma once
// A deliberately plain 8086 interpreter that knows only the instructions of the benchmark
// program, written the obvious way: every operand through a decoded descriptor, every
// byte through Memory's bounds-wrapping accessors, every flag computed bit by bit. It is
// the yardstick cpu-benchmark measures the real interpreter against, and a cross-check of
// its results.

#include <cstdint>
#include <string>

#include "machine/cpu.h"
#include "machine/memory.h"

namespace korvante::bench {

class ReferenceCore {
public:
    explicit ReferenceCore(machine::Memory& memory) : memory_(memory) {}

    machine::CpuState state;

    // Runs until the first INT 64h (not executed) or max_instructions; counts each REP
    // iteration as one instruction, as the real interpreter does. Returns false, with
    // problem set, on an instruction it does not know.
    bool run(uint64_t max_instructions);
    uint64_t instructions() const { return instructions_; }
    const std::string& problem() const { return problem_; }

private:
    struct Operand {
        bool is_reg = false;
        uint8_t reg = 0;       // the reg field
        uint8_t rm = 0;
        uint16_t segment = 0;
        uint16_t offset = 0;
    };

    uint8_t fetch();
    uint16_t fetch_word();
    Operand decode();
    uint16_t read(const Operand& op);
    void write(const Operand& op, uint16_t value);
    uint8_t read_byte(const Operand& op);
    void push(uint16_t value);
    uint16_t pop();
    void set_result_flags(uint32_t result, bool word);
    uint16_t add(uint16_t a, uint16_t b, bool carry_in);
    uint16_t sub(uint16_t a, uint16_t b, bool byte_size);
    void set_flag(uint16_t mask, bool on) { state.set_flag(mask, on); }

    machine::Memory& memory_;
    uint64_t instructions_ = 0;
    std::string problem_;
};

}  // namespace korvante::bench
