#include "host/dos_keys.h"

#include <array>
#include <string>
#include <vector>

namespace korvante::host {
namespace {

// Scan codes of the US keyboard for 00h-7Fh. Control codes take the key that types them
// with Ctrl, except that 08h, 09h, 0Dh and 1Bh are Backspace, Tab, Enter and Esc, as a PC
// reports those keys.
constexpr std::array<uint8_t, 128> kScanCodes = [] {
    std::array<uint8_t, 128> s{};
    constexpr std::string_view row1 = "qwertyuiop";  // 10h-19h
    constexpr std::string_view row2 = "asdfghjkl";   // 1Eh-26h
    constexpr std::string_view row3 = "zxcvbnm";     // 2Ch-32h
    std::array<uint8_t, 26> letter{};
    const auto of = [](char c) { return static_cast<std::size_t>(c - 'a'); };
    for (std::size_t i = 0; i < row1.size(); ++i) letter[of(row1[i])] = uint8_t(0x10 + i);
    for (std::size_t i = 0; i < row2.size(); ++i) letter[of(row2[i])] = uint8_t(0x1E + i);
    for (std::size_t i = 0; i < row3.size(); ++i) letter[of(row3[i])] = uint8_t(0x2C + i);
    for (std::size_t i = 0; i < 26; ++i) {
        s['a' + i] = letter[i];
        s['A' + i] = letter[i];
        s[1 + i] = letter[i];  // Ctrl-A .. Ctrl-Z
    }
    constexpr std::string_view digits = "1234567890";     // 02h-0Bh
    constexpr std::string_view shifted = "!@#$%^&*()";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        s[uint8_t(digits[i])] = uint8_t(0x02 + i);
        s[uint8_t(shifted[i])] = uint8_t(0x02 + i);
    }
    const auto pair = [&](char a, char b, uint8_t code) { s[uint8_t(a)] = s[uint8_t(b)] = code; };
    pair('-', '_', 0x0C);
    pair('=', '+', 0x0D);
    pair('[', '{', 0x1A);
    pair(']', '}', 0x1B);
    pair(';', ':', 0x27);
    pair('\'', '"', 0x28);
    pair('`', '~', 0x29);
    pair('\\', '|', 0x2B);
    pair(',', '<', 0x33);
    pair('.', '>', 0x34);
    pair('/', '?', 0x35);
    s[' '] = 0x39;
    s[0x00] = 0x03;  // Ctrl-@
    s[0x08] = 0x0E;  // Backspace
    s[0x09] = 0x0F;  // Tab
    s[0x0A] = 0x1C;  // Ctrl-Enter
    s[0x0D] = 0x1C;  // Enter
    s[0x1B] = 0x01;  // Esc
    s[0x1C] = 0x2B;  // Ctrl-backslash
    s[0x1D] = 0x1B;  // Ctrl-]
    s[0x1E] = 0x07;  // Ctrl-^
    s[0x1F] = 0x0C;  // Ctrl-_
    s[0x7F] = 0x0E;  // Ctrl-Backspace
    return s;
}();

// Names must differ by more than letter case, because the search returns the first match.
// Different names may give the same key: Ctrl-M comes out as 0Dh with scan code 1Ch, just like
// Enter.
std::vector<NamedKey> build_named_keys() {
    std::vector<NamedKey> keys = {
        {"Enter", {0x0D, 0x1C}},
        {"Tab", {0x09, 0x0F}},
        {"Shift-Tab", extended(scan::kShiftTab)},
        {"Esc", {0x1B, 0x01}},
        {"Backspace", {0x08, 0x0E}},
        {"Space", {0x20, 0x39}},
        {"Up", extended(scan::kUp)},
        {"Down", extended(scan::kDown)},
        {"Left", extended(scan::kLeft)},
        {"Right", extended(scan::kRight)},
        {"Home", extended(scan::kHome)},
        {"End", extended(scan::kEnd)},
        {"PgUp", extended(scan::kPgUp)},
        {"PgDn", extended(scan::kPgDn)},
        {"Ins", extended(scan::kIns)},
        {"Del", extended(scan::kDel)},
        {"Ctrl-Left", extended(scan::kCtrlLeft)},
        {"Ctrl-Right", extended(scan::kCtrlRight)},
        {"Ctrl-Home", extended(scan::kCtrlHome)},
        {"Ctrl-End", extended(scan::kCtrlEnd)},
        {"Ctrl-PgUp", extended(scan::kCtrlPgUp)},
        {"Ctrl-PgDn", extended(scan::kCtrlPgDn)},
        {"Ctrl-C", dos::kCtrlC},
    };
    const auto add = [&](std::string name, dos::Key key) { keys.push_back({std::move(name), key}); };
    struct FunctionRow {
        const char* prefix;
        uint8_t first;
        uint8_t f11;
        uint8_t f12;
    };
    constexpr FunctionRow rows[] = {
        {"", scan::kF1, scan::kF11, scan::kF12},
        {"Shift-", scan::kShiftF1, scan::kShiftF11, scan::kShiftF12},
        {"Ctrl-", scan::kCtrlF1, scan::kCtrlF11, scan::kCtrlF12},
        {"Alt-", scan::kAltF1, scan::kAltF11, scan::kAltF12},
    };
    for (const FunctionRow& row : rows) {
        // F1 to F10 have consecutive scan codes, so F10 is first + 9. F11 and F12 don't continue
        // that run and carry their own codes in the row.
        for (int n = 1; n <= 10; ++n)
            add(std::string(row.prefix) + "F" + std::to_string(n),
                extended(uint8_t(row.first + n - 1)));
        add(std::string(row.prefix) + "F11", extended(row.f11));
        add(std::string(row.prefix) + "F12", extended(row.f12));
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (letter != 'C')
            add(std::string("Ctrl-") + letter, key_for_byte(uint8_t(letter - 'A' + 1)));
    // Letters and digits always have an Alt key, so the result is dereferenced without a check
    // here and in the digit loop.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        add(std::string("Alt-") + letter, *alt_key_for(char32_t(letter)));
    for (char digit = '0'; digit <= '9'; ++digit)
        add(std::string("Alt-") + digit, *alt_key_for(char32_t(digit)));
    return keys;
}

// Folds only A-Z, whatever the locale; other bytes must match exactly. Lengths must agree too, so
// "F1" never matches "F10".
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

}  // namespace

// The table covers 7-bit codes only, so bytes from 80h up get scan code 0. 'a' gives 61h with 1Eh.
dos::Key key_for_byte(uint8_t byte) {
    return dos::Key{byte, byte < 0x80 ? kScanCodes[byte] : uint8_t(0)};
}

std::optional<dos::Key> alt_key_for(char32_t c) {
    // Either case gives the same key: 'q' becomes 'Q', whose table entry is 10h.
    if (c >= 'a' && c <= 'z')
        c = c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z')
        return extended(kScanCodes[c]);
    if (c >= '1' && c <= '9')
        return extended(uint8_t(scan::kAlt1 + (c - '1')));
    // On the keyboard 0 comes after 9, so it takes the tenth code of the run, not the one before
    // Alt-1.
    if (c == '0')
        return extended(uint8_t(scan::kAlt1 + 9));
    if (c == '-')
        return extended(scan::kAltMinus);
    if (c == '=')
        return extended(scan::kAltEquals);
    return std::nullopt;
}

std::span<const NamedKey> named_keys() {
    // Built on the first call and never changed afterwards, so the returned span stays valid until
    // the program's static objects are destroyed.
    static const std::vector<NamedKey> keys = build_named_keys();
    return keys;
}

std::optional<dos::Key> find_named_key(std::string_view name) {
    for (const NamedKey& named : named_keys())
        if (same_ignoring_case(named.name, name))
            return named.key;
    return std::nullopt;
}

}  // namespace korvante::host
