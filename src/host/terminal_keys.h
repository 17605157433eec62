#pragma once
// What the terminal types, turned into DOS keys: characters (already decoded from UTF-8)
// and the escape sequences of function, cursor and keypad keys.
//
// Every common sequence of each key is known whatever the terminal description says
// (Home is ESC [1~, ESC [7~, ESC [H and ESC OH), with the modifier forms of xterm
// (ESC [1;5H, ESC [3;2~) and rxvt (ESC [7^, ESC [2$, ESC Oa). The terminal description
// adds its own sequences for the keys where they differ; it never overrides a common one
// (vt100's describes its keypad's 4 as F5). A sequence that is no key is dropped, never
// typed. Text between ESC [200~ and ESC [201~ is a bracketed paste: typed as it stands,
// line ends as Enter.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/console.h"

namespace korvante::host {

class TerminalKeys {
public:
    struct Event {
        enum class Kind {
            Key,      // a key for the program
            Dropped,  // input that is no key: `what` says which, for the bell log
        };
        Kind kind = Kind::Key;
        dos::Key key{};
        bool pasted = false;  // a key of a bracketed paste
        std::string what;
    };

    // A terminal description's string capability by its terminfo name; null when the
    // terminal has none.
    using Capability = std::function<const char*(const char*)>;
    explicit TerminalKeys(const Capability& capability = {});

    // One character the terminal typed; what it completes is appended to `out`.
    void feed(char32_t typed, std::vector<Event>& out);
    // Nothing more came for a while: finishes what was begun (a lone ESC is Esc).
    void pause(std::vector<Event>& out);
    // A sequence is begun and waits for the rest.
    bool pending() const { return !pending_.empty(); }

private:
    void resolve(std::vector<Event>& out, bool paused);
    void character(char32_t typed, std::vector<Event>& out);
    void sequence(const std::u32string& text, std::vector<Event>& out);
    std::optional<dos::Key> lookup(const std::u32string& text) const;
    std::optional<dos::Key> exact(const std::u32string& text, unsigned modifiers) const;

    struct Known {
        std::u32string sequence;
        std::size_t row;
    };
    std::vector<Known> known_;
    std::u32string pending_;
    bool in_paste_ = false;
    bool after_pasted_cr_ = false;
};

// A character of the terminal as a DOS key: control characters and ASCII with their scan
// codes, the rest through code page 437; nothing when code page 437 lacks it. DEL (7Fh),
// which most terminals send for Backspace, is Backspace.
std::optional<dos::Key> key_for_character(char32_t typed);

// Input shown for the bell log: ESC as "ESC", other control characters as ^X.
std::string printable_input(const std::u32string& text);

}  // namespace korvante::host
