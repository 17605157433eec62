#include "core/memory_image.h"
#include "screen/video_output.h"

namespace korvante::screen {

namespace {

constexpr uint8_t kCursorOffBit = 0x10;  // in the start line

void program_shape(core::Runtime& rt, bool visible) {
    const uint16_t shape = rt.data16(core::cell::kCursorShape);
    uint8_t start = uint8_t(shape >> 8);
    start = visible ? uint8_t(start & ~kCursorOffBit) : uint8_t(start | kCursorOffBit);
    rt.dos.bios().set_cursor_shape(start, uint8_t(shape));
}

}  // namespace

void set_cursor(core::Runtime& rt) {
    rt.dos.bios().set_cursor_position(0, rt.screen.cursor_row, rt.screen.cursor_col);
}

void show_cursor(core::Runtime& rt) { program_shape(rt, true); }
void hide_cursor(core::Runtime& rt) { program_shape(rt, false); }

}  // namespace korvante::screen
