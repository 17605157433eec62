#pragma once
// What the last full refresh rendered, kept so that the next one renders only what changed
// since: the ScreenText bytes it read, the span state each cell was drawn in, the buffer
// cells it left, and everything else the pass depends on. While the marks, the attributes
// and the carried span state are the same, a cell whose byte is the same comes out the
// same, so only changed bytes, buffer cells written since (by single-cell updates, clears
// or displays) and video cells written over need work.

#include <array>
#include <cstdint>

#include "kernel/runtime.h"
#include "screen/screen_buffer.h"
#include "screen/screen_text.h"

namespace korvante::screen {

struct RefreshShadow {
    // Bits of a cell's span state.
    static constexpr uint8_t kInAlt = 1, kInBright = 2, kInBlink = 4;

    // What else the pass depends on.
    struct Inputs {
        uint16_t view_top = 0;
        uint16_t count = 0;
        uint16_t buffer_segment = 0;
        uint16_t video_segment = 0;
        uint8_t normal = 0, alt = 0, reverse = 0, alt_reverse = 0;
        uint8_t spans_in = 0;   // the span state carried in
        bool operator==(const Inputs&) const = default;
    };

    bool valid = false;
    Inputs inputs;
    uint8_t spans_out = 0;  // the span state the pass carried out
    std::array<uint8_t, kScreenCells> source{};
    std::array<uint8_t, kScreenCells> spans{};
    std::array<Cell, kScreenCells> buffer{};
};

inline RefreshShadow& refresh_shadow(kernel::Runtime& rt) { return rt.state<RefreshShadow>(); }

}  // namespace korvante::screen
