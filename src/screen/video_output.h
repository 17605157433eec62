#pragma once
// From ScreenText to the display: rendering cells into the ScreenBuffer with the span
// rules, single-cell updates, clears, the copy into video memory, and the hardware
// cursor. Display cells count from view_top; only cells 0-1999 (25 rows) reach video
// memory, everything else changes in ScreenText (and the buffer) only.

#include <cstdint>

#include "kernel/runtime.h"

namespace korvante::screen {

// Renders the declared screen (2000 cells from 24 rows on); nothing while suppressed.
void full_refresh(kernel::Runtime& rt);
// Renders count cells from first, last cell first, then transfers them.
void render_range(kernel::Runtime& rt, uint16_t first, uint16_t count);
// Renders the one character just stored at a ScreenText address, in reading order.
void update_cell(kernel::Runtime& rt, uint16_t address);
// Blanks of normal_attr, straight to the buffer and the display.
void clear_cells(kernel::Runtime& rt, uint16_t first, uint16_t count);
// Copies buffer cells to the same cells of video memory.
void transfer_cells(kernel::Runtime& rt, uint16_t first, uint16_t count);

// The hardware cursor, on display page 0.
void set_cursor(kernel::Runtime& rt);
void show_cursor(kernel::Runtime& rt);
void hide_cursor(kernel::Runtime& rt);

}  // namespace korvante::screen
