#pragma once
// UTF-8, the host's text encoding: what the terminal, key scripts and output files speak.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvante::host {

void append_utf8(std::string& out, char32_t code_point);

// The same, with &, < and > written as the entities of HTML and XML.
void append_markup_text(std::string& out, char32_t code_point);

// Decodes the code point starting at text[pos] and advances pos past it. Returns nothing
// (and advances by one byte) for a malformed, overlong or truncated sequence.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

}  // namespace korvante::host
