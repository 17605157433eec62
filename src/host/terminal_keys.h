#pragma once
// Host keys as ncurses reports them, turned into DOS keys.

#include <optional>
#include <vector>

#include "dos/console.h"

namespace korvante::host {

class TerminalKeys {
public:
    // Looks up the codes ncurses gave this terminal's modified cursor keys (Ctrl- and
    // Alt-arrows and the like have no fixed codes); call it with the screen current. Turns
    // the keypad on, so that ncurses decodes function keys.
    TerminalKeys();

    // A function key code (KEY_F(1), KEY_UP, KEY_BTAB, ...); nothing for keys a PC does
    // not have.
    std::optional<dos::Key> function_key(int code) const;

    // A character the terminal typed (UTF-8 decoded by ncurses): control characters and
    // ASCII with their scan codes, the rest through code page 437; nothing when code page
    // 437 lacks it. DEL (7Fh), which most terminals send for Backspace, is Backspace.
    static std::optional<dos::Key> character(wchar_t typed);

private:
    struct Binding {
        int code;
        dos::Key key;
    };
    std::vector<Binding> modified_;
    // The application keypad's keys; they go before everything else, as some of them
    // share their ncurses codes with the keypad's corner keys.
    std::vector<Binding> keypad_;
};

}  // namespace korvante::host
