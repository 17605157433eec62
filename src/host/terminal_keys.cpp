#include "host/terminal_keys.h"

#include "host/cp437.h"
#include "host/curses_api.h"
#include "host/dos_keys.h"

namespace korvante::host {
namespace {

struct FixedKey {
    int code;
    dos::Key key;
};

const FixedKey kFixedKeys[] = {
    {KEY_UP, extended(scan::kUp)},       {KEY_DOWN, extended(scan::kDown)},
    {KEY_LEFT, extended(scan::kLeft)},   {KEY_RIGHT, extended(scan::kRight)},
    {KEY_HOME, extended(scan::kHome)},   {KEY_END, extended(scan::kEnd)},
    {KEY_PPAGE, extended(scan::kPgUp)},  {KEY_NPAGE, extended(scan::kPgDn)},
    {KEY_IC, extended(scan::kIns)},      {KEY_DC, extended(scan::kDel)},
    // Shifted cursor keys: the BIOS reports them as the plain ones.
    {KEY_SR, extended(scan::kUp)},       {KEY_SF, extended(scan::kDown)},
    {KEY_SLEFT, extended(scan::kLeft)},  {KEY_SRIGHT, extended(scan::kRight)},
    {KEY_SHOME, extended(scan::kHome)},  {KEY_SEND, extended(scan::kEnd)},
    {KEY_SPREVIOUS, extended(scan::kPgUp)}, {KEY_SNEXT, extended(scan::kPgDn)},
    {KEY_SIC, extended(scan::kIns)},     {KEY_SDC, extended(scan::kDel)},
    // The keypad's corners.
    {KEY_A1, extended(scan::kHome)},     {KEY_A3, extended(scan::kPgUp)},
    {KEY_C1, extended(scan::kEnd)},      {KEY_C3, extended(scan::kPgDn)},
    {KEY_BTAB, extended(scan::kShiftTab)},
    {KEY_BACKSPACE, {0x08, 0x0E}},
    {KEY_ENTER, {0x0D, 0x1C}},
};

// Extended terminal capabilities of xterm-like terminals: the suffix 3 is Alt, 5 Ctrl.
struct ModifiedKey {
    const char* capability;
    uint8_t scan_code;
};

const ModifiedKey kModifiedKeys[] = {
    {"kLFT5", scan::kCtrlLeft}, {"kRIT5", scan::kCtrlRight}, {"kUP5", scan::kCtrlUp},
    {"kDN5", scan::kCtrlDown},  {"kHOM5", scan::kCtrlHome},  {"kEND5", scan::kCtrlEnd},
    {"kPRV5", scan::kCtrlPgUp}, {"kNXT5", scan::kCtrlPgDn},  {"kIC5", scan::kCtrlIns},
    {"kDC5", scan::kCtrlDel},   {"kLFT3", scan::kAltLeft},   {"kRIT3", scan::kAltRight},
    {"kUP3", scan::kAltUp},     {"kDN3", scan::kAltDown},    {"kHOM3", scan::kAltHome},
    {"kEND3", scan::kAltEnd},   {"kPRV3", scan::kAltPgUp},   {"kNXT3", scan::kAltPgDn},
    {"kIC3", scan::kAltIns},    {"kDC3", scan::kAltDel},
};

// The keypad in application mode, which ncurses's keypad-transmit string turns on: ESC O
// and a letter. Its digits, minus and Enter type what they show, with the keypad's scan
// codes; its decimal point is the keypad byte CBh, which entry fields take as the
// country's decimal separator. Some terminal descriptions name a few of these sequences
// (xterm's ka1 for 7, kent for Enter) and ncurses reports those by its own codes; the
// others are taught to ncurses under codes of ours.
struct KeypadKey {
    const char* sequence;
    dos::Key key;
};

const KeypadKey kKeypadKeys[] = {
    {"\033Op", {'0', 0x52}}, {"\033Oq", {'1', 0x4F}}, {"\033Or", {'2', 0x50}},
    {"\033Os", {'3', 0x51}}, {"\033Ot", {'4', 0x4B}}, {"\033Ou", {'5', 0x4C}},
    {"\033Ov", {'6', 0x4D}}, {"\033Ow", {'7', 0x47}}, {"\033Ox", {'8', 0x48}},
    {"\033Oy", {'9', 0x49}}, {"\033On", {0xCB, 0x53}}, {"\033OM", {0x0D, 0x1C}},
    {"\033Om", {'-', 0x4A}}, {"\033Ok", {'+', 0x4E}}, {"\033Oj", {'*', 0x37}},
    {"\033Oo", {'/', 0x35}},
};
// Far above the codes ncurses gives the keys it knows (and the extended ones it numbers
// from KEY_MAX on), below the 16 bits its key table holds.
constexpr int kFirstKeypadCode = 0x6000;

// The function keys: xterm numbers the Shift forms F13-F24, Ctrl F25-F36 and Alt F49-F60.
std::optional<dos::Key> numbered_function_key(int n) {
    struct Row {
        int first;
        uint8_t f1;
        uint8_t f11;
        uint8_t f12;
    };
    constexpr Row rows[] = {
        {1, scan::kF1, scan::kF11, scan::kF12},
        {13, scan::kShiftF1, scan::kShiftF11, scan::kShiftF12},
        {25, scan::kCtrlF1, scan::kCtrlF11, scan::kCtrlF12},
        {49, scan::kAltF1, scan::kAltF11, scan::kAltF12},
    };
    for (const Row& row : rows) {
        const int k = n - row.first;
        if (k >= 0 && k < 10) return extended(uint8_t(row.f1 + k));
        if (k == 10) return extended(row.f11);
        if (k == 11) return extended(row.f12);
    }
    return std::nullopt;
}

}  // namespace

TerminalKeys::TerminalKeys() {
    // ncurses builds its table of key sequences when the keypad is first turned on.
    keypad(stdscr, TRUE);
    for (const ModifiedKey& modified : kModifiedKeys) {
        const char* sequence = tigetstr(modified.capability);
        if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1))
            continue;
        const int code = key_defined(sequence);
        if (code > 0)
            modified_.push_back({code, extended(modified.scan_code)});
    }
    int own_code = kFirstKeypadCode;
    for (const KeypadKey& keypad : kKeypadKeys) {
        int code = key_defined(keypad.sequence);
        if (code <= 0) {
            code = own_code++;
            if (define_key(keypad.sequence, code) != OK)
                continue;
        }
        keypad_.push_back({code, keypad.key});
    }
}

std::optional<dos::Key> TerminalKeys::function_key(int code) const {
    for (const Binding& binding : keypad_)
        if (binding.code == code)
            return binding.key;
    if (code >= KEY_F(1) && code <= KEY_F(60))
        return numbered_function_key(code - KEY_F(0));
    for (const FixedKey& fixed : kFixedKeys)
        if (fixed.code == code)
            return fixed.key;
    for (const Binding& binding : modified_)
        if (binding.code == code)
            return binding.key;
    return std::nullopt;
}

std::optional<dos::Key> TerminalKeys::character(wchar_t typed) {
    if (typed == 0x7F)
        return dos::Key{0x08, 0x0E};
    const auto byte = cp437_from_unicode(char32_t(typed));
    if (!byte)
        return std::nullopt;
    return key_for_byte(*byte);
}

}  // namespace korvante::host
