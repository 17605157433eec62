/*
 * Copies the text screen out of the machine's memory, and derives from the copied cursor state how
 * the cursor is to be drawn.
 */
#include "host/screen_snapshot.h"

#include "dos/bios_data_area.h"

namespace korvante::host {

CursorShape cursor_shape(const ScreenSnapshot& shot) {
    const dos::CursorState& cursor = shot.cursor;
    // Callers index the cells with the cursor's position, and at() checks no range.
    if (!cursor.visible() || cursor.row >= kScreenRows || cursor.column >= kScreenColumns)
        return CursorShape::Hidden;
    const int cell_lines = shot.monochrome ? 14 : 8;
    // With 14 lines, a start at 6 is a block and 7 an underline; with 8 lines the change is
    // between 3 and 4.
    return cursor.start_line * 2 < cell_lines ? CursorShape::Block : CursorShape::Underline;
}

ScreenSnapshot capture_screen(const machine::Memory& memory, const dos::Bios& bios) {
    ScreenSnapshot shot;
    const uint16_t segment = bios.video_segment();
    for (std::size_t i = 0; i < shot.cells.size(); ++i) {
        const auto offset = uint16_t(i * 2);
        shot.cells[i].character = memory.read8(segment, offset);
        shot.cells[i].attribute = memory.read8(segment, uint16_t(offset + 1));
    }
    shot.cursor = bios.cursor();
    shot.monochrome = bios.video_mode() == dos::text_screen::kMonochromeMode;
    return shot;
}

}  // namespace korvante::host
