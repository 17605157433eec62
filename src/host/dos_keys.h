#pragma once
// The keys as DOS programs see them: ASCII code and PC scan code. Both front ends (key
// scripts and the terminal) speak in these.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos/console.h"

namespace korvante::host {

// The key that types this code page 437 byte on a US keyboard: its usual scan code for
// ASCII characters and control codes, 0 for bytes above 7Fh (typed with Alt and the
// keypad on a PC).
dos::Key key_for_byte(uint8_t byte);

struct NamedKey {
    std::string name;
    dos::Key key;
};

// Every key a script can name in braces, in the order the help lists them: Enter, Tab,
// Shift-Tab, Esc, Backspace, the cursor keys, F1-F12 with their Shift-, Ctrl- and Alt-
// forms, Ctrl-C, Ctrl-A..Ctrl-Z and Alt-A..Alt-Z.
std::span<const NamedKey> named_keys();

// Looks a name up, ignoring case ("enter", "F1", "shift-tab").
std::optional<dos::Key> find_named_key(std::string_view name);

// The extended keys by scan code, for the front ends that build them from host keys.
namespace scan {
inline constexpr uint8_t kShiftTab = 0x0F;
inline constexpr uint8_t kF1 = 0x3B;        // F1-F10: 3Bh-44h
inline constexpr uint8_t kShiftF1 = 0x54;   // 54h-5Dh
inline constexpr uint8_t kCtrlF1 = 0x5E;    // 5Eh-67h
inline constexpr uint8_t kAltF1 = 0x68;     // 68h-71h
inline constexpr uint8_t kF11 = 0x85, kF12 = 0x86;
inline constexpr uint8_t kShiftF11 = 0x87, kShiftF12 = 0x88;
inline constexpr uint8_t kCtrlF11 = 0x89, kCtrlF12 = 0x8A;
inline constexpr uint8_t kAltF11 = 0x8B, kAltF12 = 0x8C;
inline constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
inline constexpr uint8_t kKeypadCentre = 0x4C;  // the keypad's 5 without NumLock
inline constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
inline constexpr uint8_t kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75;
inline constexpr uint8_t kCtrlPgDn = 0x76, kCtrlHome = 0x77, kCtrlPgUp = 0x84;
inline constexpr uint8_t kCtrlUp = 0x8D, kCtrlDown = 0x91, kCtrlIns = 0x92, kCtrlDel = 0x93;
inline constexpr uint8_t kAltHome = 0x97, kAltUp = 0x98, kAltPgUp = 0x99, kAltLeft = 0x9B;
inline constexpr uint8_t kAltRight = 0x9D, kAltEnd = 0x9F, kAltDown = 0xA0, kAltPgDn = 0xA1;
inline constexpr uint8_t kAltIns = 0xA2, kAltDel = 0xA3;
inline constexpr uint8_t kAlt1 = 0x78;  // Alt-1..Alt-9, Alt-0: 78h-81h
inline constexpr uint8_t kAltMinus = 0x82, kAltEquals = 0x83;
}  // namespace scan

constexpr dos::Key extended(uint8_t scan_code) { return dos::Key{0x00, scan_code}; }

// Alt with a letter or digit (either case): 00h and the Alt form's scan code.
std::optional<dos::Key> alt_key_for(char32_t character);

}  // namespace korvante::host
