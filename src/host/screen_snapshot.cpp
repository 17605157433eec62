#include "host/screen_snapshot.h"

#include <cstring>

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

namespace {

// Page 0 of either adapter lies whole below the end of the megabyte, and a cell is laid
// out as in video memory: character, then attribute.
static_assert(sizeof(ScreenCell) == 2);
static_assert(0xB8000 + sizeof(ScreenSnapshot::cells) <= machine::kMemorySize);

const uint8_t* video_page(const machine::Memory& memory, const dos::Bios& bios) {
    return memory.data() + machine::linear_address(bios.video_segment(), 0);
}

bool is_monochrome(const dos::Bios& bios) {
    return bios.video_mode() == dos::text_screen::kMonochromeMode;
}

}  // namespace

ScreenSnapshot capture_screen(const machine::Memory& memory, const dos::Bios& bios) {
    ScreenSnapshot shot;
    std::memcpy(shot.cells.data(), video_page(memory, bios), sizeof shot.cells);
    shot.cursor = bios.cursor();
    shot.monochrome = is_monochrome(bios);
    return shot;
}

bool screen_shows(const machine::Memory& memory, const dos::Bios& bios, const ScreenSnapshot& shot) {
    return shot.cursor == bios.cursor() && shot.monochrome == is_monochrome(bios) &&
           std::memcmp(shot.cells.data(), video_page(memory, bios), sizeof shot.cells) == 0;
}

}  // namespace korvante::host
