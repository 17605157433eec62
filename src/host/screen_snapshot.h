#pragma once
// One picture of the text screen: the 80x25 cells of video page 0, the hardware cursor and
// the adapter. Both front ends and every screen file are drawn from such a picture.

#include <array>
#include <cstdint>
#include <cstring>

#include "dos/bios.h"
#include "dos/bios_data_area.h"
#include "machine/memory.h"

namespace korvante::host {

// Video page 0 as the BIOS keeps it (dos/bios_data_area.h), counted in ints.
inline constexpr int kScreenRows = dos::text_screen::kRows;
inline constexpr int kScreenColumns = dos::text_screen::kColumns;

struct ScreenCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    bool operator==(const ScreenCell&) const = default;
};

struct ScreenSnapshot {
    std::array<ScreenCell, kScreenRows * kScreenColumns> cells{};
    dos::CursorState cursor{};
    // Mode 7: the attribute byte means underline, intensity and reverse, not colours.
    bool monochrome = false;

    bool operator==(const ScreenSnapshot& other) const {
        return cursor == other.cursor && monochrome == other.monochrome &&
               std::memcmp(cells.data(), other.cells.data(), sizeof cells) == 0;
    }

    const ScreenCell& at(int row, int column) const { return cells[cell_index(row, column)]; }
    ScreenCell& at(int row, int column) { return cells[cell_index(row, column)]; }
    static std::size_t cell_index(int row, int column) {
        return static_cast<std::size_t>(row * kScreenColumns + column);
    }
};

enum class CursorShape { Hidden, Underline, Block };

// Hidden also when the cursor sits off the screen. A cursor reaching into the upper half
// of the character cell counts as a block, a lower one as an underline.
CursorShape cursor_shape(const ScreenSnapshot& shot);

ScreenSnapshot capture_screen(const machine::Memory& memory, const dos::Bios& bios);
// Whether capture_screen would give `shot` now, looked at in place: no copy of the screen
// is made, so that a front end that finds nothing changed has touched only video memory
// and its own picture.
bool screen_shows(const machine::Memory& memory, const dos::Bios& bios, const ScreenSnapshot& shot);

}  // namespace korvante::host
