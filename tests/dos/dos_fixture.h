#pragma once
// A PC with DOS on it, a temporary directory as drive C:, and a way to run 8086 code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The scripted console, noting the depth of the host stack at every key DOS looks for, so
// that a test can tell whether DOS nests natively.
class ProbedConsole : public korvante::testing::ScriptedConsole {
public:
    Key wait_key() override {
        note();
        return ScriptedConsole::wait_key();
    }
    std::optional<Key> peek_key() override {
        note();
        return ScriptedConsole::peek_key();
    }
    // Bytes between the shallowest and the deepest frame seen.
    std::size_t stack_spread() const { return deepest_ ? shallowest_ - deepest_ : 0; }

private:
    void note() {
        const auto at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        deepest_ = deepest_ ? std::min(deepest_, at) : at;
        shallowest_ = std::max(shallowest_, at);
    }
    std::uintptr_t deepest_ = 0;
    std::uintptr_t shallowest_ = 0;
};

// A printer that keeps what it is sent.
class CollectingPrinter : public PrinterSink {
public:
    void write(std::span<const uint8_t> bytes) override { text.append(bytes.begin(), bytes.end()); }
    void flush() override { ++flushes; }
    std::string text;
    int flushes = 0;
};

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

    // Another session on the same drives: a DOS of its own, with open file descriptions
    // of its own, as another desk has.
    Dos& other() {
        if (!other_) {
            other_machine_ = std::make_unique<machine::Machine>();
            other_ = std::make_unique<Dos>(*other_machine_, console, settings);
            other_->start_program(kPsp);
        }
        return *other_;
    }

    // Runs code at 3000:0000 with DS = ES = SS = 3000h until it ends the program;
    // returns the exit code, or none when it stopped any other way.
    std::optional<int> run(const std::vector<uint8_t>& code, uint64_t budget = 1'000'000) {
        auto& m = machine();
        load(code);
        try {
            m.cpu.run(budget);
        } catch (const ProgramExit& e) {
            return e.code;
        }
        return std::nullopt;
    }

    // One INT 21h from module code (at 3000:FF00, with DS = ES = SS = 3000h unless set
    // changes them); returns the registers it came back with, the carry in flags.
    machine::CpuState int21(const std::function<void(machine::CpuState&)>& set) {
        auto& m = machine();
        load({0xCD, 0x21, 0xF4}, 0xFF00, 0xFFF0);  // int 21h; hlt
        auto& s = m.cpu.state;
        set(s);
        EXPECT_EQ(m.cpu.run(100'000), machine::StopReason::Halted);
        return s;
    }
    // A DOS name as a zero-terminated string in module memory.
    void put_name(uint16_t segment, uint16_t offset, std::string_view name) {
        memory().write_text(segment, offset, name);
        memory().write8(segment, uint16_t(offset + name.size()), 0);
    }
    // Places code at 3000:at and points the CPU at it, with DS = ES = SS = 3000h.
    void load(const std::vector<uint8_t>& code, uint16_t at = 0, uint16_t sp = 0xFFFE) {
        auto& m = machine();
        m.memory.write_block(kCodeSegment, at, code);
        auto& s = m.cpu.state;
        s.cs() = s.ds() = s.es() = s.ss() = kCodeSegment;
        s.ip = at;
        s.sp() = sp;
    }

    TempDir drive_c;
    Settings settings;
    ProbedConsole console;

private:
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<machine::Machine> other_machine_;
    std::unique_ptr<Dos> other_;
};

}  // namespace korvante::dos::testing
