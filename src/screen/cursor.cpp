/*
 * Sends the cursor position from ScreenState and the shape word from data memory to the BIOS;
 * hiding leaves the stored word unchanged, so showing needs no saved copy.
 */
#include "kernel/memory_image.h"
#include "screen/screen_state.h"
#include "screen/video_output.h"

namespace korvante::screen {

namespace {

constexpr uint8_t kCursorOffBit = 0x10;  // in the start line

void program_shape(kernel::Runtime& rt, bool visible) {
    const uint16_t shape = rt.data16(kernel::cell::kCursorShape);
    uint8_t start = uint8_t(shape >> 8);
    // A shape of 0607h goes out as 16h, 07h when hidden and 06h, 07h when visible.
    start = visible ? uint8_t(start & ~kCursorOffBit) : uint8_t(start | kCursorOffBit);
    rt.dos.bios().set_cursor_shape(start, uint8_t(shape));
}

}  // namespace

void set_cursor(kernel::Runtime& rt) {
    const ScreenState& s = screen_state(rt);
    rt.dos.bios().set_cursor_position(0, s.cursor_row, s.cursor_col);
}

void show_cursor(kernel::Runtime& rt) { program_shape(rt, true); }
void hide_cursor(kernel::Runtime& rt) { program_shape(rt, false); }

}  // namespace korvante::screen
