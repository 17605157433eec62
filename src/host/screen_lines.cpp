#include "host/screen_lines.h"

#include "host/cell_style.h"
#include "host/cp437.h"
#include "host/utf8.h"

namespace korvante::host {
namespace {

void append_row(std::string& out, const ScreenSnapshot& shot, int row) {
    for (int column = 0; column < kScreenColumns; ++column)
        append_utf8(out, cp437_to_unicode(shot.at(row, column).character));
}

}  // namespace

std::string screen_text(const ScreenSnapshot& shot) {
    std::string out;
    out.reserve(kScreenRows * (kScreenColumns + 1));
    for (int row = 0; row < kScreenRows; ++row) {
        append_row(out, shot, row);
        out.push_back('\n');
    }
    return out;
}

std::string screen_attributes(const ScreenSnapshot& shot) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(kScreenRows * (kScreenColumns * 2 + 1));
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            const uint8_t attribute = shot.at(row, column).attribute;
            out.push_back(kHex[attribute >> 4]);
            out.push_back(kHex[attribute & 0x0F]);
        }
        out.push_back('\n');
    }
    return out;
}

std::string screen_row_text(const ScreenSnapshot& shot, int row) {
    std::string out;
    for (int column = 0; column < kScreenColumns; ++column) {
        const ScreenCell& cell = shot.at(row, column);
        const bool hidden = cell_style(cell.attribute, shot.monochrome).invisible();
        append_utf8(out, hidden ? U' ' : cp437_to_unicode(cell.character));
    }
    const auto end = out.find_last_not_of(' ');
    out.erase(end == std::string::npos ? 0 : end + 1);
    return out;
}

}  // namespace korvante::host
