#pragma once
// The BIOS data area at 0040:0000 as programs read it, and the text screen's geometry.

#include <cstdint>

namespace korvante::dos {

inline constexpr uint16_t kBiosDataSegment = 0x0040;

namespace bda {
inline constexpr uint16_t kEquipment = 0x0010;       // word: bits 4-5 = initial video mode
inline constexpr uint16_t kMemorySizeKb = 0x0013;    // word
inline constexpr uint16_t kKeyboardFlags = 0x0017;   // byte: shift states
inline constexpr uint16_t kKeyBufferHead = 0x001A;   // word
inline constexpr uint16_t kKeyBufferTail = 0x001C;   // word
inline constexpr uint16_t kKeyBuffer = 0x001E;       // 16 words
inline constexpr uint16_t kVideoMode = 0x0049;       // byte
inline constexpr uint16_t kColumns = 0x004A;         // word
inline constexpr uint16_t kPageSize = 0x004C;        // word, bytes
inline constexpr uint16_t kPageOffset = 0x004E;      // word
inline constexpr uint16_t kCursorPositions = 0x0050; // 8 words: column low, row high
inline constexpr uint16_t kCursorEndLine = 0x0060;   // byte
inline constexpr uint16_t kCursorStartLine = 0x0061; // byte
inline constexpr uint16_t kActivePage = 0x0062;      // byte
inline constexpr uint16_t kCrtcPort = 0x0063;        // word: 03D4h or 03B4h
inline constexpr uint16_t kModeControl = 0x0065;     // byte
inline constexpr uint16_t kTickCount = 0x006C;       // dword
inline constexpr uint16_t kMidnightFlag = 0x0070;    // byte
inline constexpr uint16_t kKeyBufferStart = 0x0080;  // word
inline constexpr uint16_t kKeyBufferEnd = 0x0082;    // word
inline constexpr uint16_t kRowsMinusOne = 0x0084;    // byte
inline constexpr uint16_t kCharHeight = 0x0085;      // word
}  // namespace bda

namespace text_screen {
inline constexpr uint8_t kColumns = 80;
inline constexpr uint8_t kRows = 25;
inline constexpr uint16_t kCells = uint16_t(kColumns) * kRows;
inline constexpr uint16_t kPageBytes = 0x1000;
inline constexpr uint8_t kPages = 8;
inline constexpr uint8_t kBlank = 0x20;
inline constexpr uint8_t kNormalAttr = 0x07;
inline constexpr uint8_t kColourMode = 3;
inline constexpr uint8_t kMonochromeMode = 7;
inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kMonochromeSegment = 0xB000;
inline constexpr uint16_t kColourStatusPort = 0x03DA;
inline constexpr uint16_t kMonochromeStatusPort = 0x03BA;
}  // namespace text_screen

}  // namespace korvante::dos
