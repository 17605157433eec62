#pragma once
// The keyboard and the bell as the run-time uses them, through the DOS console functions,
// and the translation of keys for entry fields.

#include <cstdint>
#include <optional>

#include "kernel/runtime.h"

namespace korvante::screen {

// Characters of the keyboard that entry fields act on.
namespace key {
inline constexpr uint8_t kExtended = 0x00;  // an extended key: its scan code follows
inline constexpr uint8_t kBackspace = 0x08;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kEnter = 0x0D;
inline constexpr uint8_t kCtrlZ = 0x1A;
inline constexpr uint8_t kEsc = 0x1B;
}  // namespace key

// DOS 06h with DL = FFh: the waiting character, taken, or none; no Ctrl-C check. An
// extended key comes as 00h, and its scan code at the next call.
std::optional<uint8_t> poll_key(kernel::Runtime& rt);
// DOS 08h: waits for a character, without echo. DOS acts on Ctrl-C here, which ends the
// program through the break handler. Extended keys as with poll_key.
uint8_t read_key(kernel::Runtime& rt);
// DOS 06h with DL = 07h: the bell character to standard output.
void sound_bell(kernel::Runtime& rt);

// The keyboard's shift is the other way round for entry, and the keypad's own bytes
// stand for digits, the decimal separator, Enter and minus:
//   letters                   the same letter in the other case
//   C0h-C9h, D0h-D9h          digits 30h-39h
//   CBh, DBh                  decimal_separator
//   CDh, DDh                  Enter (0Dh)
//   CFh, DFh                  minus (2Dh)
// Everything else, the 00h of an extended key included, comes unchanged.
uint8_t translate_entry_key(uint8_t key, uint8_t decimal_separator);
// read_key, translated.
uint8_t read_entry_key(kernel::Runtime& rt);

}  // namespace korvante::screen
