/*
 * Draws the picture in layers, since later SVG shapes cover earlier ones: a black ground, then for
 * each row its coloured backgrounds and its text with underlines, and the cursor at the end. Both
 * row passes gather neighbouring cells into runs to keep the number of elements low. Positions are
 * worked out from the cell size, so the grid doesn't depend on the viewer's font.
 */
#include "host/screen_svg.h"

#include <cstdio>

#include "host/cell_style.h"
#include "host/cp437.h"
#include "host/utf8.h"

namespace korvante::host {
namespace {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 18;
constexpr int kBaseline = 14;  // of the text within its cell
constexpr int kWidth = kScreenColumns * kCellWidth;
constexpr int kHeight = kScreenRows * kCellHeight;

// Eight bytes just hold the "#", six digits and the closing zero.
std::string colour(uint8_t pc_colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", unsigned(pc_palette(pc_colour)));
    return text;
}

// column, row and columns count cells, while top and height are picture units within the row.
// Column 2, row 1, three cells wide with top 0 gives x 18, y 18 and width 27.
std::string rect(int column, int row, int columns, int top, int height, uint8_t fill) {
    return "<rect x=\"" + std::to_string(column * kCellWidth) + "\" y=\"" +
           std::to_string(row * kCellHeight + top) + "\" width=\"" +
           std::to_string(columns * kCellWidth) + "\" height=\"" + std::to_string(height) +
           "\" fill=\"" + colour(fill) + "\"/>\n";
}

// A cell that shows nothing but its background.
bool shows_no_glyph(const ScreenCell& cell, const CellStyle& style) {
    return style.invisible() || cell.character == ' ' || cell.character == 0x00 ||
           cell.character == 0xFF;
}

}  // namespace

std::string screen_svg(const ScreenSnapshot& shot) {
    // Runs from the width's value into the height's, leaving the quotes at both ends to the text
    // around it: 80 cells of 9 make 720, 25 of 18 make 450.
    const std::string size = std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size +
                      "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                      std::to_string(kHeight) +
                      "\" font-family=\"DejaVu Sans Mono,Consolas,Menlo,monospace\" "
                      "font-size=\"15\">\n" +
                      rect(0, 0, kScreenColumns, 0, kHeight, 0);

    for (int row = 0; row < kScreenRows; ++row) {
        // Backgrounds, a rectangle for each run of one colour other than black.
        for (int column = 0; column < kScreenColumns;) {
            const auto background = [&](int c) {
                return cell_style(shot.at(row, c).attribute, shot.monochrome).background;
            };
            const uint8_t fill = background(column);
            int end = column + 1;
            // Stops one past the run, so end - column is its width in cells.
            while (end < kScreenColumns && background(end) == fill)
                ++end;
            // The black ground already covers colour 0.
            if (fill != 0)
                out += rect(column, row, end - column, 0, kCellHeight, fill);
            column = end;
        }
        // Text, a run for each colour: blanks between cells of one colour join the run,
        // and the run is stretched to its cells, so that any monospaced font lines up.
        for (int column = 0; column < kScreenColumns;) {
            const ScreenCell& first = shot.at(row, column);
            const CellStyle style = cell_style(first.attribute, shot.monochrome);
            // Leading blanks are skipped, so a run starts with a glyph and takes its colour from
            // there.
            if (shows_no_glyph(first, style)) {
                ++column;
                continue;
            }
            int end = column + 1;
            int last = column;  // the last cell of the run that shows a glyph
            while (end < kScreenColumns) {
                const ScreenCell& cell = shot.at(row, end);
                const CellStyle s = cell_style(cell.attribute, shot.monochrome);
                // A blank's own foreground isn't compared, because it can't be seen. The run takes
                // it in only if a glyph of the same colour follows.
                if (shows_no_glyph(cell, s)) {
                    ++end;
                    continue;
                }
                if (s.foreground != style.foreground)
                    break;
                // For "AB", two blanks and "CD" in one colour, last ends at 5 and the text is 54
                // units long. If "CD" has another colour, last stays at 1 and the length is 18.
                last = end++;
            }
            std::string text;
            for (int c = column; c <= last; ++c) {
                const ScreenCell& cell = shot.at(row, c);
                const bool blank =
                    shows_no_glyph(cell, cell_style(cell.attribute, shot.monochrome));
                // One character goes out for each cell, blanks included; the stretched length
                // counts on that. Writing a space also keeps an invisible cell's character out of
                // the file.
                append_markup_text(text, blank ? U' ' : cp437_to_unicode(cell.character));
            }
            out += "<text x=\"" + std::to_string(column * kCellWidth) + "\" y=\"" +
                   std::to_string(row * kCellHeight + kBaseline) + "\" fill=\"" +
                   colour(style.foreground) + "\" textLength=\"" +
                   std::to_string((last - column + 1) * kCellWidth) +
                   "\" lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\">" + text +
                   "</text>\n";
            for (int c = column; c <= last; ++c)
                if (cell_style(shot.at(row, c).attribute, shot.monochrome).underline)
                    out += rect(c, row, 1, kCellHeight - 2, 1, style.foreground);
            // Goes on after the last glyph, not at end; blanks looked at beyond it are skipped
            // again by the next pass.
            column = last + 1;
        }
    }

    const CursorShape shape = cursor_shape(shot);
    // A cursor past the screen's edge counts as Hidden, so the cell lookup below isn't reached for
    // it.
    if (shape != CursorShape::Hidden) {
        const ScreenCell& cell = shot.at(shot.cursor.row, shot.cursor.column);
        const uint8_t ink = cell_style(cell.attribute, shot.monochrome).foreground;
        if (shape == CursorShape::Block)
            out += rect(shot.cursor.column, shot.cursor.row, 1, 0, kCellHeight, ink);
        else
            out += rect(shot.cursor.column, shot.cursor.row, 1, kCellHeight - 3, 2, ink);
    }
    out += "</svg>\n";
    return out;
}

}  // namespace korvante::host
