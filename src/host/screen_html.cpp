/*
 * Builds a complete page in one string: a style sheet with a class for each colour, then a single
 * preformatted block filled row by row. Each cell's attribute becomes a Look, and the cell joins
 * the open span as long as its Look matches that span's. The cursor's cell gets a span of its own.
 * Spans are closed before the newline, so none reaches across two rows.
 */
#include "host/screen_html.h"

#include <cstdio>

#include "host/cell_style.h"
#include "host/cp437.h"
#include "host/utf8.h"

namespace korvante::host {
namespace {

// How one cell is drawn; neighbouring cells that look alike share one span.
struct Look {
    uint8_t foreground;
    uint8_t background;
    bool blink;
    bool underline;
    bool operator==(const Look&) const = default;
};

std::string colour_rule(char kind, const char* property, int colour) {
    char rule[64];
    std::snprintf(rule, sizeof rule, ".%c%d{%s:#%06X}\n", kind, colour, property,
                  unsigned(pc_palette(uint8_t(colour))));
    return rule;
}

// Foreground 7 on background 1 with blink gives the class list "f7 b1 k". extra_class is appended
// straight after it, so it must begin with a space.
void open_span(std::string& out, const Look& look, const char* extra_class = "") {
    out += "<span class=\"f" + std::to_string(look.foreground) + " b" +
           std::to_string(look.background);
    if (look.blink) out += " k";
    if (look.underline) out += " u";
    out += extra_class;
    out += "\">";
}

}  // namespace

std::string screen_html(const ScreenSnapshot& shot) {
    std::string out =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>korvante screen</title>\n<style>\n"
        "body{background:#000000;margin:1em}\n"
        "pre{font-family:\"DejaVu Sans Mono\",monospace;line-height:1.15;margin:0;"
        "display:inline-block}\n"
        ".k{animation:blink 1.07s steps(1) infinite}\n"
        "@keyframes blink{50%{color:transparent}}\n"
        ".u{text-decoration:underline}\n";
    for (int colour = 0; colour < 16; ++colour)
        out += colour_rule('f', "color", colour);
    // Backgrounds have classes b0 to b7 only; a higher number would match no rule and show no
    // colour.
    for (int colour = 0; colour < 8; ++colour)
        out += colour_rule('b', "background-color", colour);
    out += "</style>\n</head>\n<body>\n<pre>";

    const dos::CursorState& cursor = shot.cursor;
    const CursorShape shape = cursor_shape(shot);
    const bool cursor_shown = shape != CursorShape::Hidden;
    const bool block_cursor = shape == CursorShape::Block;

    for (int row = 0; row < kScreenRows; ++row) {
        bool open = false;
        // Holds the open span's Look and means something only while open is true.
        Look current{};
        for (int column = 0; column < kScreenColumns; ++column) {
            const ScreenCell& cell = shot.at(row, column);
            const CellStyle style = cell_style(cell.attribute, shot.monochrome);
            Look look{style.foreground, style.background, style.blink, style.underline};
            const bool at_cursor = cursor_shown && row == cursor.row && column == cursor.column;
            // The cursor ends the running span even when its cell looks the same.
            if (open && (look != current || at_cursor)) {
                out += "</span>";
                open = false;
            }
            if (at_cursor) {
                Look cursor_look = look;
                // A block swaps the two colours, cutting the new background to the eight that have
                // a class: 15 on 1 becomes "f1 b7".
                if (block_cursor)
                    cursor_look = Look{style.background, uint8_t(style.foreground & 7), false,
                                       false};
                else
                    cursor_look.underline = true;
                open_span(out, cursor_look, " cursor");
                append_markup_text(out,
                                   style.invisible() ? U' ' : cp437_to_unicode(cell.character));
                out += "</span>";
                // Leaves open false, so the cell after the cursor starts a new span.
                continue;
            }
            if (!open) {
                open_span(out, look);
                current = look;
                open = true;
            }
            append_markup_text(out, style.invisible() ? U' ' : cp437_to_unicode(cell.character));
        }
        if (open)
            out += "</span>";
        out += '\n';
    }
    out += "</pre>\n</body>\n</html>\n";
    return out;
}

}  // namespace korvante::host
