#include "host/terminal_renderer.h"

#include <string>

#include "host/cell_style.h"
#include "host/cp437.h"
#include "host/curses_api.h"

namespace korvante::host {
namespace {

// The PC numbers its colours blue-green-red from bit 0; curses red-green-blue.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pairs run from 1 (0 on 0) to 1 + 15 * 8 + 7 = 128, which is why the constructor asks for more
// than 128 pairs.
short sixteen_pair(int foreground, int background) {
    return short(1 + foreground * 8 + background);
}

// Eight colours need at most 63 pairs (pair 0 is the terminal's own): black on black,
// which only blanks show, borrows grey on black.
short eight_pair(int foreground, int background) {
    // The bright bit is dropped here and comes back as bold in draw_cell: foreground 12 on
    // background 1 gives 4 * 8 + 1 = 33.
    const int pair = (foreground & 7) * 8 + background;
    return short(pair == 0 ? 7 * 8 : pair);
}

}  // namespace

TerminalRenderer::TerminalRenderer(::screen* target) : screen_(target) {
    set_term(screen_);
    own_stdscr_ = stdscr;
    if (has_colors() && start_color() == OK) {
        use_default_colors();
        if (COLORS >= 16 && COLOR_PAIRS > 128) {
            palette_ = Palette::Sixteen;
            for (int fg = 0; fg < 16; ++fg)
                for (int bg = 0; bg < 8; ++bg)
                    init_pair(sixteen_pair(fg, bg), short(kCursesColour[fg & 7] + (fg & 8)),
                              kCursesColour[bg]);
        } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
            palette_ = Palette::EightBold;
            for (int fg = 0; fg < 8; ++fg)
                for (int bg = 0; bg < 8; ++bg)
                    if (fg * 8 + bg != 0)
                        init_pair(eight_pair(fg, bg), kCursesColour[fg], kCursesColour[bg]);
        }
    }
}

void TerminalRenderer::draw_cell(int row, int column, const ScreenCell& cell, bool monochrome) {
    const CellStyle style = cell_style(cell.attribute, monochrome);
    wchar_t glyph[2] = {wchar_t(cp437_to_unicode(cell.character)), 0};
    attr_t attributes = A_NORMAL;
    short pair = 0;
    if (style.blink) attributes |= A_BLINK;
    if (style.underline) attributes |= A_UNDERLINE;
    const bool hidden = style.invisible();
    if (hidden)
        glyph[0] = L' ';
    switch (palette_) {
        case Palette::Sixteen:
            pair = sixteen_pair(style.foreground, style.background);
            break;
        case Palette::EightBold:
            pair = eight_pair(style.foreground, style.background);
            // Colour 8 on black lands on pair 56, grey on black, so dimming it gives dark grey;
            // bold would make it brighter than plain grey.
            if (style.foreground & 8)
                attributes |= (style.foreground == 8 && style.background == 0) ? A_DIM : A_BOLD;
            break;
        case Palette::None:
            if (style.foreground & 8) attributes |= A_BOLD;
            if (style.background != 0) attributes |= A_REVERSE;
            break;
    }
    // A blank could still show an underline, so these attributes go. A_REVERSE stays, because
    // without colours it stands for the cell's background.
    if (hidden)
        attributes &= ~(A_BOLD | A_DIM | A_UNDERLINE | A_BLINK);
    cchar_t drawn;
    setcchar(&drawn, glyph, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &drawn);
}

void TerminalRenderer::place_cursor(const ScreenSnapshot& shot) {
    const CursorShape shape = cursor_shape(shot);
    const int visibility = shape == CursorShape::Hidden ? 0 : shape == CursorShape::Underline ? 1 : 2;
    // The field starts at -1, so the first draw sets the cursor in any case. It holds the shape
    // asked for, not the one obtained, so a refused block cursor is not tried again at each draw.
    if (visibility != cursor_visibility_) {
        // Not every terminal has a block cursor; the underline one is the next best.
        if (curs_set(visibility) == ERR && visibility == 2)
            curs_set(1);
        cursor_visibility_ = visibility;
    }
    leaveok(stdscr, visibility == 0 ? TRUE : FALSE);
    if (visibility != 0)
        wmove(stdscr, shot.cursor.row, shot.cursor.column);
}

void TerminalRenderer::draw_too_small() {
    if (notice_columns_ == COLS && notice_rows_ == LINES)
        return;
    notice_columns_ = COLS;
    notice_rows_ = LINES;
    const std::string lines[] = {
        "The terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) + ";",
        "the application needs " + std::to_string(kScreenColumns) + "x" +
            std::to_string(kScreenRows) + ".",
        "Enlarge the terminal to go on.",
    };
    wattrset(stdscr, A_NORMAL);
    werase(stdscr);
    int row = 0;
    for (const std::string& line : lines)
        mvwaddnstr(stdscr, row++, 0, line.c_str(), COLS);
    curs_set(0);
    cursor_visibility_ = -1;
    leaveok(stdscr, TRUE);
    // Everything is drawn again once the terminal is large enough.
    valid_ = false;
    wnoutrefresh(stdscr);
    doupdate();
}

// ncurses switches stdscr with the current screen, and set_term itself does a good deal
// more than that: an idle program's screen is looked at several times a second.
void TerminalRenderer::make_current() {
    if (stdscr != own_stdscr_)
        set_term(screen_);
}

const ScreenSnapshot* TerminalRenderer::shown() const {
    return valid_ && notice_columns_ == 0 ? &shadow_ : nullptr;
}

void TerminalRenderer::draw(const ScreenSnapshot& shot) {
    make_current();
    if (COLS < kScreenColumns || LINES < kScreenRows) {
        draw_too_small();
        return;
    }
    notice_columns_ = notice_rows_ = 0;
    // Nothing changed: nothing to send, and no update for ncurses to look over.
    if (valid_ && shot == shadow_)
        return;
    const bool repaint = !valid_ || shot.monochrome != shadow_.monochrome;
    if (!valid_)
        clearok(curscr, TRUE);
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            const ScreenCell& cell = shot.at(row, column);
            if (repaint || cell != shadow_.at(row, column))
                draw_cell(row, column, cell, shot.monochrome);
        }
    }
    shadow_ = shot;
    valid_ = true;
    place_cursor(shot);
    wnoutrefresh(stdscr);
    doupdate();
}

}  // namespace korvante::host
