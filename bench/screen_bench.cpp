// Screen output costs: a full refresh of the 2000 display cells (unchanged, one changed,
// all changed), and what one DISPLAY of
// a short literal renders and sends to video memory.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "dos/console.h"
#include "dos/dos.h"
#include "dos/program_exit.h"
#include "kernel/memory_image.h"
#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "machine/machine.h"
#include "screen/screen_state.h"
#include "screen/screen_statements.h"
#include "screen/video_output.h"
#include "silent_console.h"

namespace {

using namespace korvante;

using bench::SilentConsole;

constexpr uint16_t kBase = 0x2000;
constexpr uint16_t kCallAt = 0x3000;

// Member order matters: the Dos is built from the machine and the console, and the runtime from
// the machine and the Dos, so each must follow what it refers to. Destruction then runs in
// reverse.
struct Bench {
    SilentConsole console;
    std::unique_ptr<machine::Machine> machine = std::make_unique<machine::Machine>();
    std::unique_ptr<dos::Dos> dos = std::make_unique<dos::Dos>(*machine, console, dos::Settings{});
    kernel::Runtime rt{*machine, *dos};

    Bench() {
        rt.set_data16(kernel::cell::kVideoSegment, 0xB800);
        rt.set_data16(kernel::cell::kScreenBufferSegment, 0x2110);
        rt.set_data8(kernel::cell::kNormalAttr, 0x07);
        rt.set_data8(kernel::cell::kAltAttr, 0x71);
        rt.set_data16(kernel::cell::kRegisterTablePtr, 0x0024);
    }

    // Each call overwrites the operand bytes at kCallAt and starts a new stream there, so
    // statements can be issued in any number. The opcode travels through the gate because
    // screen_statement takes no argument for it; it must be set before the call.
    kernel::ServiceResult screen(uint8_t opcode, const std::vector<uint8_t>& operands) {
        rt.memory.write_block(kernel::seg::kCode, kCallAt, operands);
        kernel::OperandStream ops(rt.memory, kCallAt);
        rt.gate.current_opcode = opcode;
        return screen::screen_statement(ops, rt);
    }

    // A form-like image at `at`: text with bright, alternate and blink spans on every row.
    void fill_image(uint16_t at, uint8_t letter) {
        for (uint16_t row = 0; row < 25; ++row) {
            for (uint16_t col = 0; col < 80; ++col) {
                // The letters shift by one column on each row and wrap after 26, so 'A' yields A
                // to Z.
                uint8_t b = uint8_t(letter + (row + col) % 26);
                if (col == 4 || col == 40) b = 0x09;
                if (col == 20 || col == 50) b = 0x0A;
                if (col == 60) b = 0x01;
                if (col == 70) b = 0x02;
                // Columns 0, 13, 26 and so on miss the columns given control bytes above, so those
                // bytes keep their values.
                if (col % 13 == 0) b |= 0x80;
                rt.set_data8(uint16_t(at + 80 * row + col), b);
            }
        }
    }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    Bench b;
    screen::ScreenState& state = screen::screen_state(b.rt);
    // Two images one screen apart; switching view_top between them changes every cell.
    constexpr uint16_t kOther = kBase + 2000;
    b.fill_image(kBase, 'A');
    b.fill_image(kOther, 'a');
    b.screen(0xC0, {uint8_t(kBase), uint8_t(kBase >> 8), 25});

    constexpr int kRefreshes = 20000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRefreshes; ++i) screen::full_refresh(b.rt);
    const double same = seconds_since(start);

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRefreshes; ++i) {
        b.rt.set_data8(uint16_t(kBase + 80 * 12 + 33), uint8_t('0' + i % 10));
        screen::full_refresh(b.rt);
    }
    const double one_changed = seconds_since(start);

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRefreshes; ++i) {
        state.view_top = (i % 2) ? kBase : kOther;
        screen::full_refresh(b.rt);
    }
    const double changed = seconds_since(start);
    state.view_top = kBase;

    std::printf("full refresh, 2000 cells, image unchanged: %.2f us\n", same / kRefreshes * 1e6);
    std::printf("full refresh, 2000 cells, one character changed: %.2f us\n", one_changed / kRefreshes * 1e6);
    std::printf("full refresh, 2000 cells, every cell changed: %.2f us\n",
                changed / kRefreshes * 1e6);

    const std::vector<uint8_t> hello{0x2A, 10, 5, 0x22, 'H', 'e', 'l', 'l', 'o', 0x22, 0x3A};
    uint64_t before = state.cells_transferred;
    b.screen(0xC1, hello);
    std::printf("DISPLAY of a 5-character literal: %llu cells transferred\n",
                static_cast<unsigned long long>(state.cells_transferred - before));

    const std::vector<uint8_t> one{0x2A, 10, 6, 0x22, 'x', 0x22, 0x3A};
    before = state.cells_transferred;
    b.screen(0xC1, one);
    const uint64_t first = state.cells_transferred - before;
    before = state.cells_transferred;
    b.screen(0xC1, one);
    std::printf("DISPLAY of a 1-character literal: %llu cell transferred, %llu when repeated\n",
                static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(state.cells_transferred - before));

    constexpr int kDisplays = 200000;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kDisplays; ++i) b.screen(0xC1, hello);
    std::printf("DISPLAY of a 5-character literal: %.3f us a statement\n",
                seconds_since(start) / kDisplays * 1e6);
    return 0;
}
