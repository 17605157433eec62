// The printer's control codes and commands: what is text, what only changes the print
// mode, and what a reader of UTF-8 text gets.

#include "host/printer_codes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/printer_sinks.h"
#include "support/recording_printer.h"

namespace korvante::host {
namespace {

using namespace std::string_literals;
using testing::byte_span;
using testing::RecordingPrinter;

// Returns what has reached the recording printer through write alone; no end_job or finish is
// called that could push out held bytes. Sent byte by byte, a command is cut between its code and
// its operands, so the printer has to carry its state from one write to the next.
std::string as_utf8(const std::string& sent, bool byte_by_byte) {
    auto target = std::make_shared<RecordingPrinter>();
    Utf8TextPrinter printer(target);
    if (byte_by_byte)
        for (char c : sent) printer.write(byte_span(std::string_view(&c, 1)));
    else
        printer.write(byte_span(sent));
    return target->printed;
}

TEST(PrinterCodes, OnlyTextAndLayoutReachUtf8Text) {
    struct Case {
        const char* what;
        std::string sent;
        std::string text;
    };
    // Operands here are often bytes that would be layout if read as text, so a wrong length shows
    // up in the result. Counts come low byte first: after ESC K, 03 00 takes 0A 0C 41, and after
    // ESC Z, 00 01 takes 256 bytes. In the ESC * case, mode 21 with 02 00 takes two columns of
    // three bytes, six in all, before b. Strings holding \x00 need the s suffix, or they would end
    // there.
    const Case cases[] = {
        {"lines and pages stay", "AB\r\n\tC\x0B\x0C", "AB\r\n\tC\x0B\x0C"},
        {"overprint stays", "A\bB\r__\r\n", "A\bB\r__\r\n"},
        {"box drawing", "\xC9\xCD\xBB\xBA\xC8\xBC\xB3\xC4\xDA\xBF\xC0\xD9\xC3\xB4\xC5",
         "╔═╗║╚╝│─┌┐└┘├┤┼"},
        {"blocks and shades", "\xDB\xDC\xDD\xDE\xDF\xB0\xB1\xB2", "█▄▌▐▀░▒▓"},
        {"letters and signs", "\x81\x84\x9C\xE1\xF8\xFF", "üä£ß°\u00A0"},
        {"bold, double strike", "\x1B" "Ebold\x1B" "F \x1BGds\x1BH", "bold ds"},
        {"master select: its operand is no backspace", "\x1B!\x08x\x1B!\x00y"s, "xy"},
        {"underline, width, quality", "\x1B-\x01u\x1B-0\x1BW1w\x1BW\x00\x1Bx\x01q"s, "uwq"},
        {"page length in lines and in inches", "\x1B" "C\x42" "a\x1B" "C\x00\x0B" "b"s, "ab"},
        {"line spacing and feeds", "\x1B" "0\x1B" "2\x1B" "3\x0A" "a\x1BJ\x0D" "b\x1B" "A\x0C" "c",
         "abc"},
        {"8-dot graphics and their count", "\x1BK\x03\x00\x0A\x0C\x41" "a\x1BL\x01\x00\x0D" "b"s,
         "ab"},
        {"more 8-dot graphics", "\x1BY\x02\x00\x1B\x1B" "a\x1BZ\x00\x01"s + std::string(256, 'g') + "b",
         "ab"},
        {"bit images of 1 and 3 bytes a column",
         "\x1B*\x00\x02\x00\x0A\x0A" "a\x1B*\x21\x02\x00\x0D\x0A\x0C\x1B\x0E\x0F" "b"s, "ab"},
        {"condensed and its end", "\x0F" "c\x12\x1B\x0F" "d\x12", "cd"},
        {"one line double width and its end", "\x0Ew\x14\x1B\x0Ex", "wx"},
        {"bell, NUL, DEL, CAN, DC1, DC3", "a\x07\x00\x7F\x18\x11\x13" "b"s, "ab"},
        {"tab stops end at NUL", "\x1B" "D\x08\x10\x18\x00" "a"s, "a"},
        {"extended command with its count", "\x1B(U\x01\x00\x0A" "a"s, "a"},
        {"reset and unknown commands take one byte", "\x1B@a\x1By" "b", "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(as_utf8(c.sent, false), c.text) << c.what;
        EXPECT_EQ(as_utf8(c.sent, true), c.text) << c.what << ", sent byte by byte";
    }
}

TEST(PrinterCodes, KeepThePrintMode) {
    // Builds an expected mode from pointers to members. The whole PrintMode is compared later, so
    // a flag not listed must still have its default value.
    const auto with = [](std::initializer_list<bool PrintMode::*> flags) {
        PrintMode mode;
        for (bool PrintMode::*flag : flags) mode.*flag = true;
        return mode;
    };
    const PrintMode none;
    // Two kinds of wide print differ in how they end: the one started by \x0E outlasts a carriage
    // return but stops at a line feed, form feed or \x14, while ESC W 1 outlasts the line feed.
    // ESC ! sets the modes as a whole: 2C has the bits 20, 08 and 04 and gives three modes, and 00
    // clears the emphasized print that ESC E had set.
    const struct {
        std::string sent;
        PrintMode mode;
    } cases[] = {
        {"\x1B" "E", with({&PrintMode::emphasized})},
        {"\x1B" "E\x1B" "F", none},
        {"\x1BG", with({&PrintMode::double_strike})},
        {"\x0F", with({&PrintMode::condensed})},
        {"\x1B\x0F", with({&PrintMode::condensed})},
        {"\x0F\x12", none},
        {"\x0E", with({&PrintMode::one_line_wide})},
        {"\x0E\r", with({&PrintMode::one_line_wide})},
        {"\x0E\n", none},
        {"\x0E\x0C", none},
        {"\x0E\x14", none},
        {"\x1BW1", with({&PrintMode::double_width})},
        {"\x1BW1\n", with({&PrintMode::double_width})},
        {"\x1B-\x01", with({&PrintMode::underline})},
        {"\x1B-2", with({&PrintMode::underline})},
        {"\x1B!\x2C", with({&PrintMode::condensed, &PrintMode::emphasized, &PrintMode::double_width})},
        {"\x1B!\x2C\x1B@", none},
        {"\x1B" "E\x1B!\x00"s, none},
    };
    for (const auto& c : cases) {
        PrinterCodes codes;
        for (char byte : c.sent) codes.take(uint8_t(byte));
        EXPECT_EQ(codes.mode(), c.mode) << ::testing::PrintToString(c.sent);
        // A plain x has to count as text, which shows that the sequence before it was taken in
        // full. A command still waiting for an operand would swallow the x.
        EXPECT_EQ(codes.take('x'), PrinterByte::Character);
    }
}

}  // namespace
}  // namespace korvante::host
