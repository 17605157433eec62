#include "code_page.h"

#include <array>
#include <cstdio>
#include <unordered_map>

namespace korvante::datatool {

namespace {

constexpr std::u32string_view kLow =
    U"\u2400☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u32string_view kHigh =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(kLow.size() == 32 && kHigh.size() == 128);

char32_t code_point_of(uint8_t b) {
    if (b < 0x20) return kLow[b];
    if (b == 0x7F) return U'⌂';
    if (b > 0x7F) return kHigh[b - 0x80u];
    return b;
}

const std::unordered_map<char32_t, uint8_t>& byte_of_code_point() {
    static const auto table = [] {
        std::unordered_map<char32_t, uint8_t> t;
        for (unsigned b = 0; b < 256; ++b) t.emplace(code_point_of(uint8_t(b)), uint8_t(b));
        return t;
    }();
    return table;
}

void append_code_point(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

void append_utf8_of_cp437(std::span<const uint8_t> bytes, std::string& out) {
    for (uint8_t b : bytes) append_code_point(code_point_of(b), out);
}

std::string utf8_of_cp437(std::span<const uint8_t> bytes) {
    std::string out;
    append_utf8_of_cp437(bytes, out);
    return out;
}

std::optional<std::vector<uint8_t>> cp437_of_utf8(std::string_view text, std::string& why) {
    std::vector<uint8_t> out;
    out.reserve(text.size());
    std::size_t character = 0;
    for (std::size_t i = 0; i < text.size(); ++character) {
        const auto lead = uint8_t(text[i]);
        unsigned extra = 0;
        char32_t c = 0;
        if (lead < 0x80) c = lead;
        else if ((lead & 0xE0) == 0xC0) extra = 1, c = lead & 0x1Fu;
        else if ((lead & 0xF0) == 0xE0) extra = 2, c = lead & 0x0Fu;
        else if ((lead & 0xF8) == 0xF0) extra = 3, c = lead & 0x07u;
        else {
            why = "is not UTF-8 (byte " + std::to_string(i + 1) + ")";
            return std::nullopt;
        }
        for (unsigned k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (uint8_t(text[i + k]) & 0xC0) != 0x80) {
                why = "is not UTF-8 (byte " + std::to_string(i + 1) + ")";
                return std::nullopt;
            }
            c = (c << 6) | (uint8_t(text[i + k]) & 0x3Fu);
        }
        i += extra + 1;
        const auto& table = byte_of_code_point();
        const auto found = table.find(c);
        if (found == table.end()) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            why = "has a character that code page 437 does not have (" + std::string(code) +
                  ", character " + std::to_string(character + 1) + ")";
            return std::nullopt;
        }
        out.push_back(found->second);
    }
    return out;
}

}  // namespace korvante::datatool
