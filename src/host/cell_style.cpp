#include "host/cell_style.h"

#include <array>

namespace korvante::host {

CellStyle cell_style(uint8_t attribute, bool monochrome) {
    CellStyle style;
    style.blink = (attribute & 0x80) != 0;
    if (!monochrome) {
        style.foreground = attribute & 0x0F;
        style.background = (attribute >> 4) & 0x07;
        return style;
    }
    // The monochrome adapter knows black, normal and intense green (shown as grey and
    // white): 00h and 08h are invisible, 70h is reverse, 01h underlines.
    const uint8_t colours = attribute & 0x77;
    if (colours == 0x00) {
        style.foreground = 0;
        style.background = 0;
    } else if (colours == 0x70) {
        style.foreground = 0;
        style.background = 7;
    } else {
        style.foreground = (attribute & 0x08) ? 15 : 7;
        style.background = 0;
        style.underline = (attribute & 0x07) == 0x01;
    }
    return style;
}

uint32_t pc_palette(uint8_t colour) {
    static constexpr std::array<uint32_t, 16> kPalette = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    return kPalette[colour & 0x0F];
}

}  // namespace korvante::host
