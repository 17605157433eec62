#pragma once
// Code page 437, the PC's character set, to UTF-8 and back. Every byte has a character of
// its own, so that text goes out and comes back unchanged: 01h-1Fh and 7Fh are the
// symbols the PC shows for them (01h a smiling face, 7Fh a house), 00h is U+2400 (the
// symbol for NUL) and FFh the no-break space.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvante::datatool {

// Appends the UTF-8 of the bytes.
void append_utf8_of_cp437(std::span<const uint8_t> bytes, std::string& out);
std::string utf8_of_cp437(std::span<const uint8_t> bytes);

// The bytes of a UTF-8 text. On failure gives nullopt and says why in `why` (not UTF-8,
// or a character code page 437 has not).
std::optional<std::vector<uint8_t>> cp437_of_utf8(std::string_view text, std::string& why);

}  // namespace korvante::datatool
