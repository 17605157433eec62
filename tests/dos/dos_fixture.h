#pragma once
// A PC with DOS on it, a temporary directory as drive C:, and a way to run 8086 code.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "machine/machine.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace korvante::dos::testing {

using ::korvante::testing::read_file;
using ::korvante::testing::TempDir;
using ::korvante::testing::write_file;

constexpr uint16_t kPsp = 0x0100;
constexpr uint16_t kCodeSegment = 0x3000;

class DosTest : public ::testing::Test {
protected:
    DosTest() { settings.drives['C'] = drive_c.path(); }

    // Builds the machine with the settings as the test left them.
    Dos& dos() {
        if (!dos_) {
            machine_ = std::make_unique<machine::Machine>();
            dos_ = std::make_unique<Dos>(*machine_, console, settings);
            dos_->start_program(kPsp);
        }
        return *dos_;
    }
    machine::Machine& machine() {
        dos();
        return *machine_;
    }
    machine::Memory& memory() { return machine().memory; }
    machine::CpuState& cpu() { return machine().cpu.state; }

    // Runs code at 3000:0000 with DS = ES = SS = 3000h until it ends the program;
    // returns the exit code, or none when it stopped any other way.
    std::optional<int> run(const std::vector<uint8_t>& code, uint64_t budget = 1'000'000) {
        auto& m = machine();
        m.memory.write_block(kCodeSegment, 0, code);
        auto& s = m.cpu.state;
        s.cs() = s.ds() = s.es() = s.ss() = kCodeSegment;
        s.ip = 0;
        s.sp() = 0xFFFE;
        try {
            m.cpu.run(budget);
        } catch (const ProgramExit& e) {
            return e.code;
        }
        return std::nullopt;
    }

    TempDir drive_c;
    Settings settings;
    korvante::testing::ScriptedConsole console;

private:
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<Dos> dos_;
};

}  // namespace korvante::dos::testing
