#pragma once
// Numbers held as decimal text, and the working form the decimal statements compute on.
//
// A numeric variable holds its value as characters: right-aligned, blanks before it, a
// minus just before its first digit, the country's decimal separator before its last
// `decimals` digits. To compute, a statement converts each operand's text into digit
// values (one byte per digit, 0-9) and converts them back into text when it is done.
// The conversions work in place, as keyboard entry uses them on its scratch copy, or from
// a text into a digit buffer of the caller's: the decimal statements read an operand
// where it lies, keep its digits apart and write its text only once the statement has
// succeeded, so that a refused statement leaves its operands as they were.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvante::values {

inline constexpr uint8_t kBlank = 0x20;
inline constexpr uint8_t kMinus = 0x2D;
inline constexpr uint8_t kDigitZero = 0x30;

// The sign byte of a number in working form.
inline constexpr uint8_t kPositiveSign = 0x20;
inline constexpr uint8_t kNegativeSign = 0x2D;

// At most this many bytes in any operand of a decimal statement.
inline constexpr std::size_t kMaxNumberLength = 20;

// In place of declared decimals: the text itself says how many it has (literals).
inline constexpr uint8_t kDecimalsFromText = 0x80;

// What scan_number_text found.
struct NumberScan {
    bool ok = false;
    std::size_t last_digit = 0;       // index of the last converted byte
    std::size_t positions = 0;        // bytes converted: leading blanks, the minus, digits
    bool negative = false;
    std::size_t separator_count = 0;  // 0 = no separator, else digits after it + 1
};

// Converts a text in place: leading blanks and a leading minus become the digit 0, digits
// become their values, the separator is dropped (the digits after it move one place
// towards the start), and a blank after the first digit ends the number, leaving it and
// what follows as they were. Fails on any other byte, on a second separator and on a
// text without a position (a lone separator). An all-blank text succeeds with 0 positions.
// The text needs at least one byte.
NumberScan scan_number_text(std::span<uint8_t> text, uint8_t separator);

// One operand of a decimal statement in working form. Its digits are the digit_count
// bytes ending at digits_end, most significant first, in the digit buffer it was parsed
// into (which may be its own text).
struct NumericOperand {
    std::size_t digits_end = 0;  // index of the last (least significant) digit
    uint8_t digit_count = 0;
    uint8_t decimals = 0;        // before parsing: declared, or kDecimalsFromText
    uint8_t sign = kPositiveSign;
    bool in_code = false;        // a literal: its bytes are the statement's own
};

// Converts an operand's text into working form, its digits written to `digits` (as many
// bytes as the text; they may be the text's own). On entry number.decimals holds the
// declared decimals, or kDecimalsFromText for a literal. Valid: at most 20 bytes, the
// layout of the declared decimals (an all-blank text is zero in any layout), and nothing
// after a blank that ended the number. A declared layout without room for its decimals
// and the separator is refused.
bool parse_number_text(std::span<const uint8_t> text, uint8_t* digits, uint8_t separator,
                       NumericOperand& number);

// The decimal result status of a value, from which a statement's flags follow.
enum class DecimalStatus : uint8_t { Zero, Negative, Positive };

// ZF for zero; CF and SF for negative; none for positive.
uint16_t decimal_status_flags(DecimalStatus status);

// Writes a number in working form back as canonical text: integer part right-aligned
// with its leading zeros blanked (the units always a digit), the separator and exactly
// `decimals` digits after it, a minus in the blank before the first digit when the value
// is negative and not zero. A negative number that fills its integer places gives up its
// leading digit to the minus; without integer places no minus is written, and the status
// still says negative. A layout that does not fit the text writes nothing (and reports
// zero).
DecimalStatus format_number_text(std::span<uint8_t> text, const NumericOperand& number,
                                 uint8_t separator);
// The same, from digits held elsewhere (at the places parse_number_text gave them) into
// the text; the text's bytes that the layout does not cover stay as they are.
DecimalStatus format_number_text(const uint8_t* digits, std::span<uint8_t> text,
                                 const NumericOperand& number, uint8_t separator);

// The status of a number in working form: zero when all its digits are, else its sign.
DecimalStatus number_status(const uint8_t* digits, const NumericOperand& number);

// Whether a text holds a valid number for the declared decimals (or kDecimalsFromText),
// decided on a copy: the text itself is not touched.
bool number_text_valid(std::span<const uint8_t> text, uint8_t declared_decimals,
                       uint8_t separator);

}  // namespace korvante::values
