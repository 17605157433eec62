#pragma once
// What a dot-matrix printer makes of the bytes it is sent: characters to print, the control
// bytes that move the head or the paper, and printer commands. The commands are those of
// the common families (ESC with its operand bytes, graphics with their counts, SI, DC2, SO,
// DC4, BEL ...): the reader follows each to its last byte, so that no operand is ever taken
// for text, and keeps the print mode the ones it knows set.

#include <cstdint>

namespace korvante::host {

struct PrintMode {
    bool emphasized = false;     // ESC E
    bool double_strike = false;  // ESC G
    bool condensed = false;      // SI, ESC SI, ESC ! bit 2
    bool double_width = false;   // ESC W 1, ESC ! bit 5
    bool one_line_wide = false;  // SO, ESC SO: double width until the line ends
    bool underline = false;      // ESC - 1, ESC ! bit 7

    bool bold() const { return emphasized || double_strike; }
    bool wide() const { return double_width || one_line_wide; }
    bool operator==(const PrintMode&) const = default;
};

// The control bytes that move the print position (PrinterByte::Control).
namespace printer_control {
inline constexpr uint8_t kBackspace = 0x08, kTab = 0x09, kLineFeed = 0x0A, kVerticalTab = 0x0B;
inline constexpr uint8_t kFormFeed = 0x0C, kReturn = 0x0D;
}  // namespace printer_control

// A character that puts no ink on the paper: the blank and the no-break blank FFh.
inline bool is_blank_character(uint8_t byte) { return byte == 0x20 || byte == 0xFF; }

enum class PrinterByte : uint8_t {
    Character,  // 20h-7Eh and 80h-FFh: a glyph of code page 437, printed in mode()
    Control,    // BS, HT, LF, VT, FF, CR: moves the print position
    Command,    // part of a printer command, or a byte the printer does nothing visible with
};

class PrinterCodes {
public:
    // Takes the next byte sent to the printer.
    PrinterByte take(uint8_t byte);
    const PrintMode& mode() const { return mode_; }
    // A printer just switched on: text mode, no command half read.
    void reset() { *this = PrinterCodes(); }

private:
    enum class State : uint8_t { Text, Escape, Operands, Data, UntilNul };

    void start_command(uint8_t command);
    void finish_operands();
    void apply(uint8_t command);

    State state_ = State::Text;
    PrintMode mode_;
    uint8_t command_ = 0;
    uint8_t operands_[3] = {};
    uint8_t operands_read_ = 0;
    uint8_t operands_needed_ = 0;
    uint32_t left_ = 0;  // data bytes still to come, or the most bytes before the NUL
};

}  // namespace korvante::host
