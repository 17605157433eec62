#pragma once
// Text attribute arithmetic: bits 0-2 foreground, bit 3 intensity, bits 4-6 background,
// bit 7 blink.

#include <cstdint>

namespace korvante::screen {

inline constexpr uint8_t kBrightBit = 0x08;
inline constexpr uint8_t kBlinkBit = 0x80;
inline constexpr uint8_t kIntensityAndBlink = kBrightBit | kBlinkBit;  // 88h
inline constexpr uint8_t kColourBits = 0x77;

// Both nibbles exchanged: how reverse_attr follows from normal_attr.
constexpr uint8_t swap_nibbles(uint8_t attr) { return uint8_t((attr << 4) | (attr >> 4)); }

// Foreground and background colours exchanged; intensity and blink stay.
constexpr uint8_t exchange_colours(uint8_t attr) {
    return uint8_t((attr & kIntensityAndBlink) | ((attr & 0x07) << 4) | ((attr & 0x70) >> 4));
}

}  // namespace korvante::screen
