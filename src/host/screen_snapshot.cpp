#include "host/screen_snapshot.h"

#include <cstring>

#include "dos/bios_data_area.h"

namespace korvante::host {

CursorShape cursor_shape(const ScreenSnapshot& shot) {
    const dos::CursorState& cursor = shot.cursor;
    if (!cursor.visible() || cursor.row >= kScreenRows || cursor.column >= kScreenColumns)
        return CursorShape::Hidden;
    const int cell_lines = shot.monochrome ? 14 : 8;
    return cursor.start_line * 2 < cell_lines ? CursorShape::Block : CursorShape::Underline;
}

ScreenSnapshot capture_screen(const machine::Memory& memory, const dos::Bios& bios) {
    ScreenSnapshot shot;
    // Page 0 of either adapter lies whole below the end of the megabyte, and a cell is
    // laid out as in video memory: character, then attribute.
    static_assert(sizeof(ScreenCell) == 2);
    const uint32_t start = machine::linear_address(bios.video_segment(), 0);
    static_assert(0xB8000 + sizeof shot.cells <= machine::kMemorySize);
    std::memcpy(shot.cells.data(), memory.data() + start, sizeof shot.cells);
    shot.cursor = bios.cursor();
    shot.monochrome = bios.video_mode() == dos::text_screen::kMonochromeMode;
    return shot;
}

}  // namespace korvante::host
