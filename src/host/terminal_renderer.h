#pragma once
// Draws screen pictures on an ncurses screen. It keeps a shadow of the cells it drew last
// and sends only the cells that changed, so that a one-character change costs a few bytes
// of terminal output, not a full repaint. A terminal made smaller than the screen shows a
// notice to enlarge it instead of a cut screen, and the whole screen again once it is
// large enough.

#include "host/screen_snapshot.h"

struct screen;   // ncurses' SCREEN
struct _win_st;  // ncurses' WINDOW

namespace korvante::host {

class TerminalRenderer {
public:
    // Sets up the colours on the screen; the screen must outlive the renderer.
    explicit TerminalRenderer(::screen* target);

    void draw(const ScreenSnapshot& shot);
    // The next draw repaints every cell (after a resize, or when the terminal was used
    // by someone else).
    void invalidate() { valid_ = false; }
    // The picture the terminal shows, when it shows one whole (not after invalidate, and
    // not while the terminal is too small for it): a draw of the same picture sends
    // nothing.
    const ScreenSnapshot* shown() const;

    // Makes the screen ncurses' current one, unless it is already.
    void make_current();

    // How the terminal can show the sixteen PC colours.
    enum class Palette {
        Sixteen,    // 16 colours: all of them
        EightBold,  // 8 colours: bright foregrounds as bold
        None,       // no colour: intensity as bold, coloured backgrounds as reverse video
    };
    Palette palette() const { return palette_; }

private:
    void draw_cell(int row, int column, const ScreenCell& cell, bool monochrome);
    void place_cursor(const ScreenSnapshot& shot);
    void draw_too_small();

    ::screen* screen_;
    ::_win_st* own_stdscr_ = nullptr;  // the screen's stdscr, which is stdscr while it is current
    Palette palette_ = Palette::None;
    ScreenSnapshot shadow_;
    bool valid_ = false;
    int cursor_visibility_ = -1;
    // The size the notice was drawn for (0: none is shown).
    int notice_columns_ = 0;
    int notice_rows_ = 0;
};

}  // namespace korvante::host
