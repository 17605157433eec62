/*
 * Reads keys and sounds the bell through DOS, and maps entry keys without keeping state.
 */
#include "screen/keyboard.h"

#include "kernel/memory_image.h"

namespace korvante::screen {

namespace {
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kCaseBit = 0x20;
constexpr uint8_t kMinus = 0x2D;
constexpr uint8_t kDigitZero = 0x30;

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

std::optional<uint8_t> poll_key(kernel::Runtime& rt) { return rt.dos.direct_console_input(); }

uint8_t read_key(kernel::Runtime& rt) { return rt.dos.read_char_no_echo(); }

void sound_bell(kernel::Runtime& rt) { rt.dos.direct_console_output(kBell); }

uint8_t translate_entry_key(uint8_t key, uint8_t decimal_separator) {
    // ASCII cases differ only in bit 5: 41h becomes 61h and back.
    if (is_letter(key)) return uint8_t(key ^ kCaseBit);
    // The keypad's bytes: C0h-DFh, the low nibble naming the key.
    if ((key & 0xE0) != 0xC0) return key;
    // Bit 4 is dropped, so C5h and D5h both give 35h.
    const uint8_t k = uint8_t(key & 0x0F);
    if (k <= 9) return uint8_t(kDigitZero + k);
    switch (k) {
    case 0x0B: return decimal_separator;
    case 0x0D: return key::kEnter;
    case 0x0F: return kMinus;
    default: return key;
    }
}

// After a 00h, fetch the scan code with read_key instead: translation would turn Left's 4Bh, also
// the letter K, into 6Bh.
uint8_t read_entry_key(kernel::Runtime& rt) {
    return translate_entry_key(read_key(rt), rt.data8(kernel::cell::kDecimalSeparator));
}

}  // namespace korvante::screen
