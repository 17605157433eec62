#pragma once
// The run-time's shadow of text-mode video memory: 4096 cells of character (low byte)
// and attribute (high byte) in the 8 KB block at screen_buffer_segment. Cell i holds the
// rendering of ScreenText address view_top + i.

#include <cstdint>

#include "kernel/runtime.h"

namespace korvante::screen {

inline constexpr uint16_t kBufferCells = 4096;

struct Cell {
    uint8_t character;
    uint8_t attribute;
    bool operator==(const Cell&) const = default;
};

class ScreenBuffer {
public:
    explicit ScreenBuffer(kernel::Runtime& rt)
        : memory_(rt.memory), segment_(rt.data16(kernel::cell::kScreenBufferSegment)) {}

    uint16_t segment() const { return segment_; }
    static bool holds(uint16_t cell) { return cell < kBufferCells; }

    // Callers keep cell below kBufferCells (see holds).
    Cell get(uint16_t cell) const {
        const uint16_t at = uint16_t(2 * cell);
        return Cell{memory_.read8(segment_, at), memory_.read8(segment_, uint16_t(at + 1))};
    }
    void set(uint16_t cell, Cell value) {
        const uint16_t at = uint16_t(2 * cell);
        memory_.write8(segment_, at, value.character);
        memory_.write8(segment_, uint16_t(at + 1), value.attribute);
    }

private:
    // The memory itself rather than the run-time, so that a loop over cells keeps it in a
    // register.
    machine::Memory& memory_;
    uint16_t segment_;
};

}  // namespace korvante::screen
