/*
 * Renders raw bytes as text: one form keeps printable ASCII and escapes the rest, the other writes
 * plain hex, and both get their hex digits from one shared helper.
 */
#include "key_text.h"

namespace korvante::indextool {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

void append_hex(std::string& out, uint8_t b) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
}
}  // namespace

std::string escaped_text(std::span<const uint8_t> key) {
    std::string out;
    for (uint8_t b : key) {
        // Quote and backslash get a backslash so the quoted form stays unambiguous: bytes 41h 22h
        // give A\".
        if (b == '"' || b == '\\') {
            out += '\\';
            out += char(b);
        } else if (b >= 0x20 && b < 0x7F) {
            out += char(b);
        } else {
            out += "\\x";
            append_hex(out, b);
        }
    }
    return out;
}

std::string key_text(std::span<const uint8_t> key) { return '"' + escaped_text(key) + '"'; }

std::string hex_text(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t b : bytes) append_hex(out, b);
    return out;
}

std::string byte_text(uint8_t value) {
    std::string out;
    append_hex(out, value);
    return out + "h";
}

}  // namespace korvante::indextool
