#pragma once
// The module's screen image: rows of kScreenColumns bytes from screen_base, one byte a
// position, bit 7 = reverse video, bits 0-6 the character or a span mark.

#include <cstdint>

#include "kernel/runtime.h"
#include "screen/screen_state.h"

namespace korvante::screen {

using kernel::kScreenCells;
using kernel::kScreenColumns;
using kernel::kScreenRows;

inline constexpr uint8_t kBlank = 0x20;
inline constexpr uint8_t kReverseBit = 0x80;

// Span marks: shown as blanks, they open and close spans of one attribute kind.
namespace mark {
inline constexpr uint8_t kAltOpen = 0x01;
inline constexpr uint8_t kAltClose = 0x02;
inline constexpr uint8_t kBlinkOpen = 0x05;
inline constexpr uint8_t kBlinkClose = 0x06;
inline constexpr uint8_t kBrightOpen = 0x09;
inline constexpr uint8_t kBrightClose = 0x0A;
}  // namespace mark

class ScreenText {
public:
    explicit ScreenText(kernel::Runtime& rt) : ScreenText(rt, screen_state(rt)) {}
    ScreenText(kernel::Runtime& rt, const ScreenState& state)
        : memory_(rt.memory), shared_(rt.shared), state_(state) {}

    uint16_t base() const { return shared_.screen_base; }
    uint8_t rows() const { return state_.screen_rows; }
    uint32_t size() const { return uint32_t(kScreenColumns) * rows(); }
    uint16_t address(uint16_t column, uint16_t row) const {
        return uint16_t(base() + kScreenColumns * row + column);
    }

    uint8_t at(uint16_t address) const { return memory_.read8(kernel::seg::kData, address); }
    void set(uint16_t address, uint8_t value) {
        memory_.write8(kernel::seg::kData, address, value);
    }
    // Addresses wrap inside the data segment, as the module's own would.
    void fill(uint16_t address, uint32_t count, uint8_t value) {
        memory_.fill(kernel::seg::kData, address, count, value);
    }

    // The byte shown at display cell i: cells count from view_top.
    uint8_t cell_source(uint16_t cell) const { return at(uint16_t(state_.view_top + cell)); }

private:
    machine::Memory& memory_;
    const kernel::SharedState& shared_;
    const ScreenState& state_;
};

}  // namespace korvante::screen
