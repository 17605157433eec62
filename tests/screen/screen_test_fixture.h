#pragma once
// A run-time with a declared screen image, and views of the buffer and video memory.

#include <string_view>
#include <vector>

#include "kernel/service_gate.h"
#include "screen/screen_buffer.h"
#include "screen/screen_state.h"
#include "screen/screen_statements.h"
#include "screen/video_output.h"
#include "support/service_fixture.h"

namespace korvante::screen {

inline constexpr uint16_t kBase = 0x2000;  // screen_base; operand bytes 00h 20h

class ScreenTest : public testing::RuntimeTest {
protected:
    ScreenTest() { mem().fill(kernel::seg::kData, kBase, 80 * 30, 0x20); }

    kernel::ServiceResult screen(uint8_t opcode, std::initializer_list<uint8_t> operands) {
        return call(screen_statement, opcode, operands);
    }
    void define(uint8_t rows, uint16_t base = kBase) {
        screen(0xC0, {uint8_t(base), uint8_t(base >> 8), rows});
    }

    Cell video(uint16_t cell) {
        const uint16_t segment = rt().data16(kernel::cell::kVideoSegment);
        return Cell{mem().read8(segment, uint16_t(2 * cell)),
                    mem().read8(segment, uint16_t(2 * cell + 1))};
    }
    std::vector<uint8_t> video_attrs(uint16_t first, uint16_t count) {
        std::vector<uint8_t> out;
        for (uint16_t i = 0; i < count; ++i) out.push_back(video(uint16_t(first + i)).attribute);
        return out;
    }
    std::string video_text(uint16_t first, uint16_t count) {
        std::string out;
        for (uint16_t i = 0; i < count; ++i) out.push_back(char(video(uint16_t(first + i)).character));
        return out;
    }
    // Fills video memory (and what lies past its 4000 bytes) with a sentinel cell.
    void fill_video(uint16_t bytes = 4400) {
        for (uint16_t i = 0; i < bytes; i += 2) {
            mem().write8(testing::kVideo, i, 'Z');
            mem().write8(testing::kVideo, uint16_t(i + 1), 0x1E);
        }
    }
    void put_bytes(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) rt().set_data8(at++, b);
    }
    ScreenState& state() { return screen_state(rt()); }
    uint64_t transferred() { return state().cells_transferred; }

    // One call through the gate, wired with the screen's refresh as the run-time wires it:
    // the interrupt frame on the stack, the opcode before the operands at kCallAt.
    void call_through_gate(const kernel::ServiceMap& services, uint8_t opcode,
                           std::initializer_list<uint8_t> operands) {
        place(operands);
        const uint16_t call = uint16_t(testing::kCallAt - 1);
        mem().write8(kernel::seg::kCode, call, opcode);
        auto& cpu = rt().machine.cpu;
        cpu.state.ss() = kernel::seg::kStack;
        cpu.state.sp() = kernel::kInitialSp;
        cpu.push16(cpu.state.flags);
        cpu.push16(kernel::seg::kCode);
        cpu.push16(call);
        kernel::ServiceGate(rt(), services, full_refresh).on_service_interrupt();
    }
};

}  // namespace korvante::screen
