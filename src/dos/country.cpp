/*
 * Holds a constant table of country conventions and lays one entry out as the buffer of DOS 38h.
 * Text typed by a user goes through country_from_name to a numeric code, find_country turns a code
 * into a table entry, and build_country_buffer writes that entry's fields at the offsets given in
 * the header. Pointers and spans into the table stay valid for the whole run, because the table is
 * static and does not change.
 */
#include "dos/country.h"

#include <algorithm>
#include <charconv>
#include <cctype>

namespace korvante::dos {

namespace {

// Currency bytes are code page 437: 9Ch pound, 9Dh yen, 9Fh florin.
constexpr Country kCountries[] = {
    {1, "United States", "us", 0, "$", ',', '.', '-', ':', 0, 2, 0, ','},
    {44, "United Kingdom", "uk", 1, "\x9C", ',', '.', '/', ':', 0, 2, 1, ','},
    {49, "Germany", "de", 1, "DM", '.', ',', '.', ':', 3, 2, 1, ';'},
    {45, "Denmark", "dk", 1, "DKK", '.', ',', '-', '.', 2, 2, 1, ';'},
    {33, "France", "fr", 1, "F", ' ', ',', '/', ':', 3, 2, 1, ';'},
    {31, "Netherlands", "nl", 1, "\x9F", '.', ',', '-', ':', 2, 2, 1, ';'},
    {41, "Switzerland", "ch", 1, "Fr.", '\'', '.', '.', '.', 2, 2, 1, ','},
    {81, "Japan", "jp", 2, "\x9D", ',', '.', '-', ':', 0, 0, 1, ','},
    {32, "Belgium", "be", 1, "F", '.', ',', '/', ':', 2, 2, 1, ';'},
    {39, "Italy", "it", 1, "L.", '.', ',', '/', ':', 2, 0, 1, ';'},
    {34, "Spain", "es", 1, "\x9E", '.', ',', '/', ':', 3, 2, 1, ';'},
    {46, "Sweden", "se", 2, "Kr", ' ', ',', '-', '.', 3, 2, 1, ';'},
    {47, "Norway", "no", 1, "Kr", '.', ',', '.', '.', 2, 2, 1, ';'},
    {358, "Finland", "fi", 1, "mk", ' ', ',', '.', '.', 3, 2, 1, ';'},
    {61, "Australia", "au", 1, "$", ',', '.', '-', ':', 0, 2, 0, ','},
};

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // from 80h up would give where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Text longer than room - 1 is cut, so the zero still falls inside the field: "DKK" in 2 bytes
// becomes "D" and a zero. room must be at least 1, or room - 1 wraps to a huge count.
void put_asciiz(std::array<uint8_t, country_buffer::kSize>& b, std::size_t at,
                std::string_view text, std::size_t room) {
    // room includes the terminating zero
    const std::size_t n = std::min(text.size(), room - 1);
    for (std::size_t i = 0; i < n; ++i) b[at + i] = uint8_t(text[i]);
    b[at + n] = 0;
}

}  // namespace

std::span<const Country> known_countries() { return kCountries; }

const Country* find_country(uint16_t code) {
    for (const Country& c : kCountries)
        if (c.code == code) return &c;
    return nullptr;
}

// Tries the text as a number first and as a name second. A number has to take up the whole text,
// so "49x" is looked up as a name and finds nothing.
std::optional<uint16_t> country_from_name(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    const char* end = text.data() + text.size();
    if (auto [p, ec] = std::from_chars(text.data(), end, value); ec == std::errc() && p == end) {
        // The range test comes before the narrowing: 65585 cut to 16 bits would be 49 and pass for
        // Germany.
        if (value <= 0xFFFF && find_country(uint16_t(value))) return uint16_t(value);
        return std::nullopt;
    }
    const std::string wanted = lower(text);
    if (wanted == "gb") return 44;  // the ISO name of the United Kingdom
    // short_name is compared as stored, so the table has to hold it in lower case; the English
    // name is lowered here.
    for (const Country& c : kCountries)
        if (wanted == c.short_name || wanted == lower(c.name)) return c.code;
    return std::nullopt;
}

std::string country_list() {
    std::string out;
    for (const Country& c : kCountries) {
        out += "  ";
        out += c.short_name;
        out += "  ";
        out += c.name;
        out += " (" + std::to_string(c.code) + ")\n";
    }
    return out;
}

std::array<uint8_t, country_buffer::kSize> build_country_buffer(const Country& country,
                                                                bool dos2_layout,
                                                                uint16_t case_map_segment,
                                                                uint16_t case_map_offset) {
    namespace cb = country_buffer;
    // Starts from zeros, so bytes that no field covers, in the DOS 2 layout those from offset 8
    // on, reach the program as 0.
    std::array<uint8_t, cb::kSize> b{};
    b[cb::kDateFormat] = uint8_t(country.date_format);
    b[cb::kDateFormat + 1] = uint8_t(country.date_format >> 8);
    if (dos2_layout) {
        put_asciiz(b, cb::kDos2Currency, country.currency, 2);
        put_asciiz(b, cb::kDos2Thousands, std::string_view(&country.thousands, 1), 2);
        put_asciiz(b, cb::kDos2Decimal, std::string_view(&country.decimal, 1), 2);
        return b;
    }
    put_asciiz(b, cb::kCurrency, country.currency, cb::kCurrencySize);
    put_asciiz(b, cb::kThousands, std::string_view(&country.thousands, 1), 2);
    put_asciiz(b, cb::kDecimal, std::string_view(&country.decimal, 1), 2);
    put_asciiz(b, cb::kDateSeparator, std::string_view(&country.date_separator, 1), 2);
    put_asciiz(b, cb::kTimeSeparator, std::string_view(&country.time_separator, 1), 2);
    b[cb::kCurrencyFormat] = country.currency_format;
    b[cb::kCurrencyDigits] = country.currency_digits;
    b[cb::kTimeFormat] = country.time_format;
    // Offset before segment, low bytes first: F000h:1234h is stored as 34 12 00 F0.
    b[cb::kCaseMap] = uint8_t(case_map_offset);
    b[cb::kCaseMap + 1] = uint8_t(case_map_offset >> 8);
    b[cb::kCaseMap + 2] = uint8_t(case_map_segment);
    b[cb::kCaseMap + 3] = uint8_t(case_map_segment >> 8);
    put_asciiz(b, cb::kListSeparator, std::string_view(&country.list_separator, 1), 2);
    return b;
}

}  // namespace korvante::dos
