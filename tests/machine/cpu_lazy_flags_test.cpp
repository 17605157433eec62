// The interpreter works flags out only when something reads them, across instructions.
// The single-step cases cannot see that (each starts from flags already worked out), so
// this test runs random straight-line programs of flag-setting and flag-reading
// instructions twice: in one run() and one instruction per step(). Both must end in the
// same state.

#include <random>
#include <vector>

#include "machine_fixture.h"

namespace korvante::machine::testing {
namespace {

class ProgramMaker {
public:
    explicit ProgramMaker(uint32_t seed) : rng_(seed) {}

    std::vector<uint8_t> make(int instructions) {
        std::vector<uint8_t> p;
        for (int i = 0; i < instructions; ++i) add_one(p);
        p.push_back(0xF4);  // HLT ends both runs
        return p;
    }

private:
    uint8_t any() { return uint8_t(rng_()); }
    int pick(int n) { return int(rng_() % uint32_t(n)); }
    // A register number other than SP, so that the stack stays where it is.
    uint8_t reg() {
        static constexpr uint8_t kRegs[] = {0, 1, 2, 3, 5, 6, 7};
        return kRegs[pick(7)];
    }
    uint8_t reg_reg() { return uint8_t(0xC0 | (reg() << 3) | reg()); }

    void add_one(std::vector<uint8_t>& p) {
        static constexpr uint8_t kAlu[] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38};
        const uint8_t alu = kAlu[pick(8)];
        switch (pick(16)) {
        case 0: p.insert(p.end(), {uint8_t(alu + 1), reg_reg()}); break;        // r/m16, r16
        case 1: p.insert(p.end(), {uint8_t(alu + 2), reg_reg()}); break;        // r8, r/m8
        case 2: p.insert(p.end(), {uint8_t(alu + 4), any()}); break;            // AL, imm8
        case 3: p.insert(p.end(), {uint8_t(alu + 5), any(), any()}); break;     // AX, imm16
        case 4: p.insert(p.end(), {0x83, uint8_t(0xC0 | (pick(8) << 3) | reg()), any()}); break;
        case 5: p.push_back(uint8_t((pick(2) ? 0x40 : 0x48) | reg())); break;    // INC/DEC r16
        case 6: p.insert(p.end(), {0xFE, uint8_t(0xC0 | (pick(2) << 3) | reg())}); break;
        case 7:  // shifts and rotates by 1 or by CL, byte or word
            p.insert(p.end(), {uint8_t(0xD0 + pick(4)), uint8_t(0xC0 | (pick(8) << 3) | reg())});
            break;
        case 8: {
            static constexpr uint8_t kFlagOps[] = {0xF8, 0xF9, 0xF5, 0x9F, 0x9E, 0xD6,
                                                   0x27, 0x2F, 0x37, 0x3F, 0x98, 0x99};
            p.push_back(kFlagOps[pick(12)]);
            break;
        }
        case 9: p.insert(p.end(), {0x9C, uint8_t(0x58 | reg())}); break;  // PUSHF; POP r16
        case 10: p.insert(p.end(), {uint8_t(0x50 | reg()), 0x9D}); break;  // PUSH r16; POPF
        case 11:  // Jcc over a two-byte MOV r8, imm8
            p.insert(p.end(), {uint8_t(0x70 + pick(16)), 0x02, uint8_t(0xB0 + pick(8)), any()});
            break;
        case 12:  // NOT, NEG, MUL, IMUL on a register
            p.insert(p.end(), {uint8_t(0xF6 + pick(2)), uint8_t(0xC0 | ((2 + pick(4)) << 3) | reg())});
            break;
        case 13: p.insert(p.end(), {uint8_t(0xD4 + pick(2)), 0x0A}); break;  // AAM, AAD
        case 14: p.insert(p.end(), {uint8_t(0x84 + pick(2)), reg_reg()}); break;  // TEST
        default: p.insert(p.end(), {uint8_t(0xB8 | reg()), any(), any()}); break;  // MOV r16, imm
        }
    }

    std::mt19937 rng_;
};

class LazyFlagsTest : public MachineTest {};

TEST_F(LazyFlagsTest, OneRunAndSingleStepsAgree) {
    ProgramMaker maker(20261222);
    auto whole = std::make_unique<Machine>();
    auto stepped = std::make_unique<Machine>();
    for (int program = 0; program < 20000; ++program) {
        const std::vector<uint8_t> code = maker.make(60);
        const uint16_t start_flags = uint16_t(flags::kFixedOn | (program & 0x0FD5));
        auto setup = [&](Machine& m) {
            m.cpu.state = CpuState{};
            m.cpu.state.cs() = kCode;
            m.cpu.state.ss() = kStack;
            m.cpu.state.sp() = 0x1000;
            m.cpu.state.ds() = m.cpu.state.es() = kData;
            m.cpu.state.flags = uint16_t(start_flags & ~flags::TF);
            for (unsigned r = 0; r < 8; ++r)
                if (r != SP)
                    m.cpu.state.regs[r] = uint16_t(0x1357u * (r + 1) * unsigned(program + 1));
            m.memory.fill(kCode, 0, 0x400, 0x00);
            m.memory.fill(kStack, 0x0F00, 0x100, 0x00);
            for (std::size_t i = 0; i < code.size(); ++i)
                m.memory.write8(kCode, uint16_t(i), code[i]);
        };
        setup(*whole);
        setup(*stepped);
        ASSERT_EQ(whole->cpu.run(10'000), StopReason::Halted) << program;
        StopReason why = StopReason::Budget;
        for (int i = 0; i < 10'000 && why == StopReason::Budget; ++i) why = stepped->cpu.step();
        ASSERT_EQ(why, StopReason::Halted) << program;

        ASSERT_EQ(whole->cpu.state.regs, stepped->cpu.state.regs) << "program " << program;
        ASSERT_EQ(whole->cpu.state.flags, stepped->cpu.state.flags) << "program " << program;
        ASSERT_EQ(whole->cpu.state.ip, stepped->cpu.state.ip) << "program " << program;
        ASSERT_EQ(whole->cpu.instructions(), stepped->cpu.instructions()) << program;
        for (uint16_t at = 0x0F00; at < 0x1000; ++at)
            ASSERT_EQ(whole->memory.read8(kStack, at), stepped->memory.read8(kStack, at)) << program;
    }
}

}  // namespace
}  // namespace korvante::machine::testing
