#pragma once
// Country conventions as DOS 38h reports them: date order, currency symbol, separators.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvante::dos {

struct Country {
    uint16_t code = 1;            // the DOS country code (telephone prefix)
    std::string_view name;        // "United States"
    std::string_view short_name;  // "us", accepted on the command line
    uint16_t date_format = 0;     // 0 month-day-year, 1 day-month-year, 2 year-month-day
    std::string_view currency;    // up to four code page 437 bytes
    char thousands = ',';
    char decimal = '.';
    char date_separator = '-';
    char time_separator = ':';
    uint8_t currency_format = 0;  // bit 0: symbol follows the value; bit 1: a space between
    uint8_t currency_digits = 2;
    uint8_t time_format = 0;      // bit 0: 24-hour clock
    char list_separator = ',';
};

// Every country this DOS knows, United States first.
std::span<const Country> known_countries();
const Country* find_country(uint16_t code);

// Reads a country as a user names it: a short name ("de", "uk"), the English name
// ("germany", any case) or the numeric code ("49").
std::optional<uint16_t> country_from_name(std::string_view text);

// One line per country for --help: "  us  United States (1)".
std::string country_list();

// The 34-byte buffer of DOS 38h.
namespace country_buffer {
inline constexpr std::size_t kSize = 34;
inline constexpr std::size_t kDateFormat = 0x00;      // word, both layouts
// DOS 3 and later.
inline constexpr std::size_t kCurrency = 0x02;        // ASCIZ, 5 bytes
inline constexpr std::size_t kCurrencySize = 5;
inline constexpr std::size_t kThousands = 0x07;       // ASCIZ, 2 bytes
inline constexpr std::size_t kDecimal = 0x09;         // ASCIZ, 2 bytes
inline constexpr std::size_t kDateSeparator = 0x0B;   // ASCIZ, 2 bytes
inline constexpr std::size_t kTimeSeparator = 0x0D;   // ASCIZ, 2 bytes
inline constexpr std::size_t kCurrencyFormat = 0x0F;  // byte
inline constexpr std::size_t kCurrencyDigits = 0x10;  // byte
inline constexpr std::size_t kTimeFormat = 0x11;      // byte
inline constexpr std::size_t kCaseMap = 0x12;         // far pointer: offset, segment
inline constexpr std::size_t kListSeparator = 0x16;   // ASCIZ, 2 bytes
// DOS 2: three two-byte ASCIZ fields, so the currency symbol is one character.
inline constexpr std::size_t kDos2Currency = 0x02;
inline constexpr std::size_t kDos2Thousands = 0x04;
inline constexpr std::size_t kDos2Decimal = 0x06;
}  // namespace country_buffer

// Builds the buffer; case_map is the far address of the case-mapping routine (DOS 3).
std::array<uint8_t, country_buffer::kSize> build_country_buffer(const Country& country,
                                                                bool dos2_layout,
                                                                uint16_t case_map_segment,
                                                                uint16_t case_map_offset);

}  // namespace korvante::dos
