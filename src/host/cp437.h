#pragma once
// Code page 437, the PC's character set, and Unicode: every byte of video memory has a
// glyph (box drawing, blocks, symbols and the control-code pictures included).

#include <cstdint>
#include <optional>

namespace korvante::host {

// The glyph a PC shows for the byte. NUL shows as a blank cell, so it maps to U+0020.
char32_t cp437_to_unicode(uint8_t byte);

// The byte for a character typed or written on the host: ASCII stands for itself
// (control characters included), the rest is looked up among the glyphs of 7Fh-FFh.
// Nothing when code page 437 has no such character.
std::optional<uint8_t> cp437_from_unicode(char32_t code_point);

}  // namespace korvante::host
