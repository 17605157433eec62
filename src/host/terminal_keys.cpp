#include "host/terminal_keys.h"

#include <array>
#include <cstdio>

#include "host/cp437.h"
#include "host/dos_keys.h"

namespace korvante::host {
namespace {

constexpr char32_t kEsc = 0x1B;
// Far longer than any key's sequence: input that runs on without ending is no key.
constexpr std::size_t kLongestSequence = 32;

// Modifiers as xterm numbers them in its sequences: 1 + the sum of these.
constexpr unsigned kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

// A key of the PC keyboard and the sequences terminals send for it. Its Shift, Ctrl and
// Alt forms are the extended keys of these scan codes (0: as the plain key; the BIOS
// reports a shifted cursor key as the plain one).
struct KeyRow {
    dos::Key plain;
    uint8_t shift = 0, ctrl = 0, alt = 0;
    const char* capability = nullptr;  // the terminfo name, whose string is known too
    std::array<const char32_t*, 4> sequences{};
};

// The keypad in application mode (ESC O and a letter): its digits, minus and Enter type
// what they show, with the keypad's scan codes; its decimal point is the keypad byte CBh,
// which entry fields take as the country's decimal separator. In numeric mode the keypad
// types plain characters.
const KeyRow kKeyTable[] = {
    {extended(scan::kUp), 0, scan::kCtrlUp, scan::kAltUp, "kcuu1", {U"\033[A", U"\033OA"}},
    {extended(scan::kDown), 0, scan::kCtrlDown, scan::kAltDown, "kcud1", {U"\033[B", U"\033OB"}},
    {extended(scan::kRight), 0, scan::kCtrlRight, scan::kAltRight, "kcuf1", {U"\033[C", U"\033OC"}},
    {extended(scan::kLeft), 0, scan::kCtrlLeft, scan::kAltLeft, "kcub1", {U"\033[D", U"\033OD"}},
    {extended(scan::kHome), 0, scan::kCtrlHome, scan::kAltHome, "khome",
     {U"\033[1~", U"\033[7~", U"\033[H", U"\033OH"}},
    {extended(scan::kEnd), 0, scan::kCtrlEnd, scan::kAltEnd, "kend",
     {U"\033[4~", U"\033[8~", U"\033[F", U"\033OF"}},
    {extended(scan::kPgUp), 0, scan::kCtrlPgUp, scan::kAltPgUp, "kpp", {U"\033[5~"}},
    {extended(scan::kPgDn), 0, scan::kCtrlPgDn, scan::kAltPgDn, "knp", {U"\033[6~"}},
    {extended(scan::kIns), 0, scan::kCtrlIns, scan::kAltIns, "kich1", {U"\033[2~"}},
    {extended(scan::kDel), 0, scan::kCtrlDel, scan::kAltDel, "kdch1", {U"\033[3~"}},
    {extended(scan::kShiftTab), 0, 0, 0, "kcbt", {U"\033[Z"}},
    // The keypad's 5 without NumLock.
    {extended(scan::kKeypadCentre), 0, 0, 0, "kb2", {U"\033[E", U"\033OE", U"\033[G"}},
    {extended(scan::kF1), scan::kShiftF1, scan::kCtrlF1, scan::kAltF1, "kf1",
     {U"\033OP", U"\033[11~", U"\033[[A"}},
    {extended(scan::kF1 + 1), scan::kShiftF1 + 1, scan::kCtrlF1 + 1, scan::kAltF1 + 1, "kf2",
     {U"\033OQ", U"\033[12~", U"\033[[B"}},
    {extended(scan::kF1 + 2), scan::kShiftF1 + 2, scan::kCtrlF1 + 2, scan::kAltF1 + 2, "kf3",
     {U"\033OR", U"\033[13~", U"\033[[C"}},
    {extended(scan::kF1 + 3), scan::kShiftF1 + 3, scan::kCtrlF1 + 3, scan::kAltF1 + 3, "kf4",
     {U"\033OS", U"\033[14~", U"\033[[D"}},
    {extended(scan::kF1 + 4), scan::kShiftF1 + 4, scan::kCtrlF1 + 4, scan::kAltF1 + 4, "kf5",
     {U"\033[15~", U"\033[[E"}},
    {extended(scan::kF1 + 5), scan::kShiftF1 + 5, scan::kCtrlF1 + 5, scan::kAltF1 + 5, "kf6",
     {U"\033[17~"}},
    {extended(scan::kF1 + 6), scan::kShiftF1 + 6, scan::kCtrlF1 + 6, scan::kAltF1 + 6, "kf7",
     {U"\033[18~"}},
    {extended(scan::kF1 + 7), scan::kShiftF1 + 7, scan::kCtrlF1 + 7, scan::kAltF1 + 7, "kf8",
     {U"\033[19~"}},
    {extended(scan::kF1 + 8), scan::kShiftF1 + 8, scan::kCtrlF1 + 8, scan::kAltF1 + 8, "kf9",
     {U"\033[20~"}},
    {extended(scan::kF1 + 9), scan::kShiftF1 + 9, scan::kCtrlF1 + 9, scan::kAltF1 + 9, "kf10",
     {U"\033[21~"}},
    {extended(scan::kF11), scan::kShiftF11, scan::kCtrlF11, scan::kAltF11, "kf11", {U"\033[23~"}},
    {extended(scan::kF12), scan::kShiftF12, scan::kCtrlF12, scan::kAltF12, "kf12", {U"\033[24~"}},
    {{'0', 0x52}, 0, 0, 0, nullptr, {U"\033Op"}},
    {{'1', 0x4F}, 0, 0, 0, nullptr, {U"\033Oq"}},
    {{'2', 0x50}, 0, 0, 0, nullptr, {U"\033Or"}},
    {{'3', 0x51}, 0, 0, 0, nullptr, {U"\033Os"}},
    {{'4', 0x4B}, 0, 0, 0, nullptr, {U"\033Ot"}},
    {{'5', 0x4C}, 0, 0, 0, nullptr, {U"\033Ou"}},
    {{'6', 0x4D}, 0, 0, 0, nullptr, {U"\033Ov"}},
    {{'7', 0x47}, 0, 0, 0, nullptr, {U"\033Ow"}},
    {{'8', 0x48}, 0, 0, 0, nullptr, {U"\033Ox"}},
    {{'9', 0x49}, 0, 0, 0, nullptr, {U"\033Oy"}},
    {{0xCB, 0x53}, 0, 0, 0, nullptr, {U"\033On"}},
    {{0x0D, 0x1C}, 0, 0, 0, "kent", {U"\033OM"}},
    {{'-', 0x4A}, 0, 0, 0, nullptr, {U"\033Om"}},
    {{'+', 0x4E}, 0, 0, 0, nullptr, {U"\033Ok"}},
    {{'*', 0x37}, 0, 0, 0, nullptr, {U"\033Oj"}},
    {{'/', 0x35}, 0, 0, 0, nullptr, {U"\033Oo"}},
};

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_final(char32_t c) { return c >= 0x40 && c <= 0x7E; }

// The sequence at the start of `s`, which begins with ESC: its length once it is whole,
// 0 while more is to come. `broken` says that a character that cannot be part of it came
// first; the length is then what is to be dropped.
std::size_t sequence_length(std::u32string_view s, bool& broken) {
    broken = false;
    if (s.size() < 2)
        return 0;
    const char32_t intro = s[1];
    if (intro == '[') {
        if (s.size() >= 3 && s[2] == '[')  // the Linux console's F1-F5: ESC [ [ A
            return s.size() >= 4 ? 4 : 0;
        for (std::size_t i = 2; i < s.size(); ++i) {
            // rxvt ends its Shift forms with '$'.
            if (is_final(s[i]) || s[i] == '$')
                return i + 1;
            if (s[i] < 0x20 || s[i] > 0x7E) {
                broken = true;
                return i;
            }
        }
        return 0;
    }
    if (intro == 'O') {
        for (std::size_t i = 2; i < s.size(); ++i) {
            if (is_digit(s[i]) || s[i] == ';')
                continue;
            if (is_final(s[i]))
                return i + 1;
            broken = true;
            return i;
        }
        return 0;
    }
    if (intro == kEsc) {
        // ESC and a key's sequence: the key with Alt (rxvt, and xterm's metaSendsEscape).
        if (s.size() < 3)
            return 0;
        if (s[2] != '[' && s[2] != 'O')
            return 1;  // Esc, then whatever follows
        const std::size_t inner = sequence_length(s.substr(1), broken);
        return inner == 0 ? 0 : inner + 1;
    }
    return 2;  // ESC and a character: Alt with it
}

// "1;5" -> {1, 5}; an empty parameter is 1.
std::vector<unsigned> parameters(std::u32string_view text) {
    std::vector<unsigned> out(1, 0);
    bool any = false;
    for (char32_t c : text) {
        if (c == ';') {
            if (!any) out.back() = 1;
            out.push_back(0);
            any = false;
        } else if (is_digit(c) && out.back() < 1000) {
            out.back() = out.back() * 10 + unsigned(c - '0');
            any = true;
        } else {
            return {};
        }
    }
    if (!any) out.back() = 1;
    return out;
}

std::u32string to_u32(const char* text) {
    std::u32string out;
    for (const char* p = text; *p; ++p)
        out.push_back(char32_t(uint8_t(*p)));
    return out;
}

// Letters of a paste arrive in the other case: entry fields turn the case of typed
// letters, so the field shows them as they were pasted.
dos::Key pasted_letter(dos::Key key) {
    const uint8_t c = key.ascii;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        key.ascii = uint8_t(c ^ 0x20);
    return key;
}

}  // namespace

std::optional<dos::Key> key_for_character(char32_t typed) {
    if (typed == 0x7F)
        return dos::Key{0x08, 0x0E};
    // LF: what tmux sends for the keypad's Enter in numeric mode; no terminal's Enter
    // key types a Ctrl-J of its own.
    if (typed == 0x0A)
        return dos::Key{0x0D, 0x1C};
    const auto byte = cp437_from_unicode(typed);
    if (!byte)
        return std::nullopt;
    return key_for_byte(*byte);
}

std::string printable_input(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c == kEsc) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            out += "ESC ";
        } else if (c < 0x20 || c == 0x7F) {
            out += '^';
            out += char(c ^ 0x40);
        } else if (c < 0x80) {
            out += char(c);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", unsigned(c));
            out += hex;
        }
    }
    return out;
}

TerminalKeys::TerminalKeys(const Capability& capability) {
    for (std::size_t row = 0; row < std::size(kKeyTable); ++row)
        for (const char32_t* sequence : kKeyTable[row].sequences)
            if (sequence)
                known_.push_back({sequence, row});
    // The description's own sequences, where no common one is the same.
    if (!capability)
        return;
    for (std::size_t row = 0; row < std::size(kKeyTable); ++row) {
        if (!kKeyTable[row].capability)
            continue;
        const char* value = capability(kKeyTable[row].capability);
        if (value == nullptr || value[0] != char(kEsc) || value[1] == '\0')
            continue;
        std::u32string sequence = to_u32(value);
        if (!exact(sequence, 0))
            known_.push_back({std::move(sequence), row});
    }
}

std::optional<dos::Key> TerminalKeys::exact(const std::u32string& text, unsigned modifiers) const {
    for (const Known& known : known_) {
        if (known.sequence != text)
            continue;
        const KeyRow& row = kKeyTable[known.row];
        if ((modifiers & kCtrl) && row.ctrl) return extended(row.ctrl);
        if ((modifiers & (kAlt | kMeta)) && row.alt) return extended(row.alt);
        if ((modifiers & kShift) && row.shift) return extended(row.shift);
        return row.plain;
    }
    return std::nullopt;
}

// A whole sequence: as it stands, or as the plain key's with a modifier.
std::optional<dos::Key> TerminalKeys::lookup(const std::u32string& s) const {
    if (const auto key = exact(s, 0))
        return key;
    const char32_t final = s.back();
    if (s.size() >= 3 && s[1] == '[') {
        const std::u32string_view body(s.data() + 2, s.size() - 3);
        const std::vector<unsigned> p = parameters(body);
        if (p.empty())
            return std::nullopt;
        // xterm: ESC [ n ; m ~ and ESC [ 1 ; m X, m being 1 + the modifiers.
        if (p.size() == 2 && p[1] >= 2) {
            const unsigned modifiers = p[1] - 1;
            if (final == '~')
                return exact(U"\033[" + std::u32string(body.substr(0, body.find(';'))) + U"~",
                             modifiers);
            if (p[0] == 1) {
                if (const auto key = exact(std::u32string(U"\033[") + final, modifiers))
                    return key;
                return exact(std::u32string(U"\033O") + final, modifiers);
            }
        }
        // rxvt: ESC [ n $ with Shift, ^ with Ctrl, @ with both; ESC [ a..d shifted arrows.
        if (p.size() == 1 && !body.empty() && (final == '$' || final == '^' || final == '@'))
            return exact(U"\033[" + std::u32string(body) + U"~",
                         final == '$' ? kShift : final == '^' ? kCtrl : kCtrl | kShift);
        if (body.empty() && final >= 'a' && final <= 'd')
            return exact(std::u32string(U"\033[") + char32_t(final - 0x20), kShift);
        return std::nullopt;
    }
    if (s.size() >= 3 && s[1] == 'O') {
        // rxvt's Ctrl-arrows ESC O a..d; old xterms' ESC O 5 A.
        if (s.size() == 3 && final >= 'a' && final <= 'd')
            return exact(std::u32string(U"\033O") + char32_t(final - 0x20), kCtrl);
        const std::vector<unsigned> p = parameters(std::u32string_view(s.data() + 2, s.size() - 3));
        if (p.size() == 1 && p[0] >= 2)
            return exact(std::u32string(U"\033O") + final, p[0] - 1);
        return std::nullopt;
    }
    if (s.size() >= 3 && s[1] == kEsc) {
        const std::u32string inner = s.substr(1);
        if (const auto key = lookup(inner)) {
            // The Alt form, where the key has one.
            for (const Known& known : known_)
                if (known.sequence == inner && kKeyTable[known.row].alt)
                    return extended(kKeyTable[known.row].alt);
            return key;
        }
    }
    return std::nullopt;
}

void TerminalKeys::sequence(const std::u32string& s, std::vector<Event>& out) {
    if (s == U"\033[200~") {
        in_paste_ = true;
        after_pasted_cr_ = false;
        return;
    }
    if (s == U"\033[201~") {
        in_paste_ = false;
        return;
    }
    if (s.size() == 2 && !in_paste_) {
        // ESC and a character: Alt with a letter or digit; otherwise Esc, and the
        // character after it.
        if (const auto alt = alt_key_for(s[1])) {
            out.push_back({Event::Kind::Key, *alt, false, {}});
            return;
        }
        out.push_back({Event::Kind::Key, dos::Key{0x1B, 0x01}, false, {}});
        character(s[1], out);
        return;
    }
    if (!in_paste_) {
        if (const auto key = lookup(s)) {
            out.push_back({Event::Kind::Key, *key, false, {}});
            return;
        }
    }
    out.push_back({Event::Kind::Dropped, {}, false, "an unknown key sequence " + printable_input(s)});
}

void TerminalKeys::character(char32_t typed, std::vector<Event>& out) {
    if (!in_paste_) {
        if (const auto key = key_for_character(typed))
            out.push_back({Event::Kind::Key, *key, false, {}});
        else
            out.push_back({Event::Kind::Dropped, {}, false,
                           "a character without a code page 437 form " + printable_input({typed})});
        return;
    }
    // A paste: text as it stands, its line ends (CR, LF or both) as Enter and TABs as Tab.
    const bool after_cr = after_pasted_cr_;
    after_pasted_cr_ = typed == '\r';
    if (typed == '\r' || typed == '\n') {
        if (typed == '\n' && after_cr)
            return;
        out.push_back({Event::Kind::Key, dos::Key{0x0D, 0x1C}, true, {}});
        return;
    }
    if (typed == '\t') {
        out.push_back({Event::Kind::Key, dos::Key{0x09, 0x0F}, true, {}});
        return;
    }
    const auto key = (typed < 0x20 || typed == 0x7F) ? std::nullopt : key_for_character(typed);
    if (key)
        out.push_back({Event::Kind::Key, pasted_letter(*key), true, {}});
    else
        out.push_back({Event::Kind::Dropped, {}, true,
                       "a pasted character that cannot be typed " + printable_input({typed})});
}

void TerminalKeys::resolve(std::vector<Event>& out, bool paused) {
    while (!pending_.empty()) {
        if (pending_[0] != kEsc) {
            const char32_t typed = pending_[0];
            pending_.erase(0, 1);
            character(typed, out);
            continue;
        }
        bool broken = false;
        std::size_t length = sequence_length(pending_, broken);
        if (length == 0) {
            if (pending_.size() > kLongestSequence) {
                length = pending_.size();
                broken = true;
            } else if (!paused) {
                return;  // the rest is still to come
            } else if (pending_.size() == 1 || (pending_.size() == 2 && pending_[1] == kEsc)) {
                // Esc alone (or twice).
                length = 1;
            } else if (pending_.size() == 2) {
                length = 2;  // ESC [ or ESC O and nothing more: Alt with it, if any
            } else {
                length = pending_.size();
                broken = true;
            }
        }
        const std::u32string text = pending_.substr(0, length);
        pending_.erase(0, length);
        if (length == 1) {
            if (in_paste_)
                out.push_back({Event::Kind::Dropped, {}, true, "a pasted ESC"});
            else
                out.push_back({Event::Kind::Key, dos::Key{0x1B, 0x01}, false, {}});
        } else if (broken) {
            out.push_back({Event::Kind::Dropped, {}, in_paste_,
                           "an unknown key sequence " + printable_input(text)});
        } else {
            sequence(text, out);
        }
    }
}

void TerminalKeys::feed(char32_t typed, std::vector<Event>& out) {
    pending_.push_back(typed);
    resolve(out, false);
}

void TerminalKeys::pause(std::vector<Event>& out) { resolve(out, true); }

}  // namespace korvante::host
