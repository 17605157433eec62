#pragma once
// Where everything of the run-time lies in emulated memory. Module code is compiled
// against these offsets, so they are fixed here once and used by name everywhere.

#include <cstdint>

#include "dos/bios_data_area.h"

namespace korvante::kernel {

// Segments of the program as DOS loads it.
namespace seg {
inline constexpr uint16_t kPsp = 0x0100;                 // program segment prefix
inline constexpr uint16_t kImage = kPsp + 0x10;          // program image; also the stack
inline constexpr uint16_t kStack = kImage;
inline constexpr uint16_t kData = kImage + 0x20;         // run-time data area (DS)
inline constexpr uint16_t kCode = kImage + 0x0FFF;       // run-time code segment (CS)
inline constexpr uint16_t kProgramEnd = kCode + 0x1000;  // first paragraph after the program
inline constexpr uint16_t kScreenBufferParagraphs = 0x200;
}  // namespace seg

inline constexpr uint16_t kInitialSp = 0x0200;

// The module's screen image (ScreenText), from SharedState::screen_base: one byte a
// position, rows as wide as the text screen, and a whole screen of them in the title
// screen. The text screen's size is the BIOS's, the lowest layer that needs it.
inline constexpr uint16_t kScreenColumns = dos::text_screen::kColumns;
inline constexpr uint16_t kScreenRows = dos::text_screen::kRows;
inline constexpr uint16_t kScreenCells = kScreenColumns * kScreenRows;

// The two 64 KB segments overlap: data offset FDF0h is code offset 0000h.
inline constexpr uint16_t kDataOffsetOfCode = 0xFDF0;
static_assert(uint32_t(seg::kData) * 16 + kDataOffsetOfCode == uint32_t(seg::kCode) * 16);

// Cells of the run-time data area (offsets in DS).
namespace cell {
inline constexpr uint16_t kRegisterPtrAddress = 0x000D;  // word: 0022h
inline constexpr uint16_t kModuleExtension = 0x0016;     // 8 bytes: "OLY     "
inline constexpr uint16_t kLengthBias = 0x001E;          // word
inline constexpr uint16_t kReportNumber = 0x0020;        // word, kept by module code
inline constexpr uint16_t kRegisterTablePtr = 0x0022;    // word, initially 0024h
inline constexpr uint16_t kInitialRegisterTable = 0x0024;
inline constexpr uint16_t kReportDivisors = 0x0036;      // 4 words: 10000, 1000, 100, 10
inline constexpr uint16_t kFatalLine = 0x003E;           // 23 bytes: "ERROR ... BEL $"
inline constexpr uint16_t kFatalLineLength = 23;
inline constexpr uint16_t kScreenDirty = 0x0055;         // byte: FFh = refresh on return
inline constexpr uint16_t kPathCount = 0x0057;           // word
inline constexpr uint16_t kPathList = 0x0059;            // 240 bytes and one spare
inline constexpr uint16_t kPathListSize = 240;
inline constexpr uint16_t kHexDigits = 0x014A;           // "0123456789ABCDEF"
inline constexpr uint16_t kCursorShape = 0x019A;         // word: start line high, end low
inline constexpr uint16_t kScreenDefineSource = 0x019C;  // byte copied by SCREEN_DEFINE
inline constexpr uint16_t kInputLocked = 0x01A0;         // byte
inline constexpr uint16_t kDateFormat = 0x01A4;          // word
inline constexpr uint16_t kCurrencySymbol = 0x01A6;      // 2 bytes
inline constexpr uint16_t kThousandsSeparator = 0x01A8;  // byte (and a spare)
inline constexpr uint16_t kDecimalSeparator = 0x01AA;    // byte (and a spare)
inline constexpr uint16_t kPspSegment = 0x0250;          // word
inline constexpr uint16_t kScreenDefineTarget = 0x0306;  // byte written by SCREEN_DEFINE
inline constexpr uint16_t kVideoSegment = 0x030B;        // word: B000h or B800h
inline constexpr uint16_t kNormalAttr = 0x0310;          // byte, initially 07h
inline constexpr uint16_t kAltAttr = 0x0311;             // byte, initially 71h
inline constexpr uint16_t kScreenBufferSegment = 0x0318; // word
inline constexpr uint16_t kFreeRoom = 0x031A;            // buffers that travel through interfaces
inline constexpr uint16_t kPrintBuffer = 0x1094;         // 140 bytes: PRINT's output, to 111Fh
inline constexpr uint16_t kPrintBufferSize = 140;
inline constexpr uint16_t kLoaderScratch = 0x1120;        // 16 bytes: module header words
inline constexpr uint16_t kNewFileTemplate = 0x1132;     // 37 bytes
inline constexpr uint16_t kTitleScreen = 0x117E;         // 2000 bytes, to 194Dh
inline constexpr uint16_t kTitleScreenSize = kScreenCells;
inline constexpr uint16_t kModuleDataStart = 0x194E;
static_assert(kTitleScreen + kTitleScreenSize == kModuleDataStart);
inline constexpr uint16_t kDataEndMarker = 0xFDD3;
}  // namespace cell

// Offsets in the run-time code segment.
namespace code {
inline constexpr uint16_t kGateEntry = 0x0010;           // vector 64h points here
inline constexpr uint16_t kBreakEntry = 0x0018;          // vector 23h points here
inline constexpr uint16_t kBootstrap = 0x0100;           // the bootstrap's 8086 code
inline constexpr uint16_t kModuleCodeStart = 0x2F15;
inline constexpr uint16_t kModuleCodeEnd = 0xFD24;
inline constexpr uint16_t kCodeEndMarker = 0xFD25;
}  // namespace code

// " End of Overlay " between three F1h bytes on each side; after module code and data.
inline constexpr char kEndMarkerText[] = "\xF1\xF1\xF1 End of Overlay \xF1\xF1\xF1";
inline constexpr uint16_t kEndMarkerLength = 22;

}  // namespace korvante::kernel
