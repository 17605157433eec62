#pragma once
// A whole run-time in memory for tests: start-up done, code placed in the module code
// area, run until the program ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.h"
#include "dos/bios.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "kernel/runtime.h"
#include "machine/machine.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace korvante::testing {

// Builds code for the module area: 8086 bytes and service calls.
class ModuleCode {
public:
    ModuleCode& bytes(std::initializer_list<uint8_t> list) {
        for (uint8_t b : list) code.push_back(b);
        return *this;
    }
    ModuleCode& word(uint16_t w) { return bytes({uint8_t(w), uint8_t(w >> 8)}); }
    ModuleCode& text(std::string_view s) {
        for (char c : s) code.push_back(uint8_t(c));
        return *this;
    }
    // INT 64h and the opcode; the operands follow with bytes()/word()/text().
    ModuleCode& service(uint8_t opcode) { return bytes({0xCD, 0x64, opcode}); }
    // The offset the next byte will have, placed at `origin`.
    uint16_t here(uint16_t origin = kernel::code::kModuleCodeStart) const {
        return uint16_t(origin + code.size());
    }
    std::vector<uint8_t> code;
};

class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override { options.dos.drives['C'] = dir.path(); }

    // Builds the application (once) and runs the start-up.
    core::Application& app() {
        if (!app_) {
            app_ = std::make_unique<core::Application>(options, console);
            app_->start_up();
        }
        return *app_;
    }
    kernel::Runtime& rt() { return app().runtime(); }
    machine::Memory& memory() { return app().machine().memory; }

    // Places the code at `origin` and runs it; returns the exit status.
    int run(const ModuleCode& code, uint16_t origin = kernel::code::kModuleCodeStart) {
        memory().write_block(kernel::seg::kCode, origin, code.code);
        return app().run_at(origin);
    }

    // One display row as text, from video memory.
    std::string screen_row(int row) {
        const uint16_t video = rt().data16(kernel::cell::kVideoSegment);
        std::string s;
        for (int c = 0; c < 80; ++c)
            s += char(memory().read8(video, uint16_t((row * 80 + c) * 2)));
        return s;
    }
    uint8_t screen_attr(int row, int column) {
        const uint16_t video = rt().data16(kernel::cell::kVideoSegment);
        return memory().read8(video, uint16_t((row * 80 + column) * 2 + 1));
    }

    TempDir dir;
    ScriptedConsole console;
    core::ApplicationOptions options;

private:
    std::unique_ptr<core::Application> app_;
};

}  // namespace korvante::testing
