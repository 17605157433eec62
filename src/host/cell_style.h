#pragma once
// What an attribute byte looks like: foreground and background among the sixteen PC
// colours, blink and underline. On a colour adapter the byte holds the colours; on the
// monochrome adapter (mode 7) it holds underline, intensity and reverse video.

#include <cstdint>

namespace korvante::host {

struct CellStyle {
    uint8_t foreground = 7;  // 0-15
    uint8_t background = 0;  // 0-7: bit 7 of the byte blinks instead of brightening
    bool blink = false;
    bool underline = false;
    bool invisible() const { return foreground == background; }
};

CellStyle cell_style(uint8_t attribute, bool monochrome);

// The PC's sixteen colours as 0xRRGGBB, for pictures outside the terminal.
uint32_t pc_palette(uint8_t colour);

}  // namespace korvante::host
