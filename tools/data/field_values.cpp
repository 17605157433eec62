#include "field_values.h"

#include <algorithm>

#include "code_page.h"

namespace korvante::datatool {

namespace {

constexpr uint8_t kBlank = 0x20;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

std::string shown(std::span<const uint8_t> bytes) {
    std::string out = "\"";
    append_utf8_of_cp437(bytes, out);
    out += '"';
    return out;
}

char separator_of(DecimalPoint p) { return p == DecimalPoint::Comma ? ',' : '.'; }

// A number as its sign and its digits with a given count of decimals.
struct Decimal {
    bool negative = false;
    std::string integer;   // without leading zeros; empty for 0
    std::string fraction;  // exactly the field's decimals
};

std::string strip_zeros(std::string digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

bool is_zero(const Decimal& d) {
    return d.integer.empty() && d.fraction.find_first_not_of('0') == std::string::npos;
}

std::string canonical(const Decimal& d) {
    std::string out = (d.negative && !is_zero(d)) ? "-" : "";
    out += d.integer.empty() ? "0" : d.integer;
    if (!d.fraction.empty()) out += "." + d.fraction;
    return out;
}

bool decode_number(const Field& f, std::span<const uint8_t> bytes, Value& value, std::string& why) {
    std::size_t i = 0, n = bytes.size();
    while (i < n && bytes[i] == kBlank) ++i;
    while (n > i && bytes[n - 1] == kBlank) --n;
    if (i == n) {
        value.reset();
        return true;
    }
    Decimal d;
    if (bytes[i] == '-') {
        d.negative = true;
        ++i;
    }
    std::string integer, fraction;
    bool separator = false;
    const bool written_point = f.decimals > 0 && f.point != DecimalPoint::Implied;
    for (; i < n; ++i) {
        const uint8_t c = bytes[i];
        if (is_digit(c)) (separator ? fraction : integer) += char(c);
        else if (written_point && !separator && c == uint8_t(separator_of(f.point))) separator = true;
        else {
            why = "is not a number with " + std::to_string(f.decimals) + " decimals: " + shown(bytes);
            return false;
        }
    }
    if (integer.empty() && fraction.empty()) {
        why = "is not a number: " + shown(bytes);
        return false;
    }
    if (fraction.size() > f.decimals) {
        why = "has more than " + std::to_string(f.decimals) + " decimals: " + shown(bytes);
        return false;
    }
    if (f.point == DecimalPoint::Implied && f.decimals) {
        if (integer.size() < f.decimals) integer.insert(0, f.decimals - integer.size(), '0');
        fraction = integer.substr(integer.size() - f.decimals);
        integer.resize(integer.size() - f.decimals);
    }
    fraction.append(f.decimals - fraction.size(), '0');
    d.integer = strip_zeros(integer);
    d.fraction = fraction;
    value = canonical(d);
    return true;
}

bool encode_number(const Field& f, std::string_view text, std::vector<uint8_t>& bytes,
                   std::string& why) {
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
    std::string integer, fraction;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') (point ? fraction : integer) += c;
        else if (c == '.' && !point) point = true;
        else {
            why = "is not a number (digits with a point, such as -12.50): \"" + std::string(text) + "\"";
            return false;
        }
    }
    if (integer.empty() && fraction.empty()) {
        why = "is not a number: \"" + std::string(text) + "\"";
        return false;
    }
    const auto last_nonzero = fraction.find_last_not_of('0');
    const std::size_t needed = last_nonzero == std::string::npos ? 0 : last_nonzero + 1;
    if (needed > f.decimals) {
        why = "has " + std::to_string(needed) + " decimals; the field keeps " +
              std::to_string(f.decimals) + ": \"" + std::string(text) + "\"";
        return false;
    }
    fraction.resize(f.decimals, '0');
    d.integer = strip_zeros(integer);
    d.fraction = fraction;
    std::string stored;
    if (f.point == DecimalPoint::Implied) {
        stored = strip_zeros(d.integer + d.fraction);
        if (stored.empty()) stored = "0";
    } else {
        stored = d.integer.empty() ? "0" : d.integer;
        if (f.decimals) stored += separator_of(f.point) + d.fraction;
    }
    if (d.negative && !is_zero(d)) stored = "-" + stored;
    if (stored.size() > f.length) {
        why = "does not fit: it takes " + std::to_string(stored.size()) + " characters, the field " +
              std::to_string(f.length) + ": \"" + std::string(text) + "\"";
        return false;
    }
    bytes.assign(f.length - stored.size(), kBlank);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    return true;
}

bool leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned days_in(unsigned y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// The year of two digits: 50-99 are the 1900s, 00-49 the 2000s.
constexpr unsigned kCenturyPivot = 50;

bool decode_date(const Field& f, std::span<const uint8_t> bytes, Value& value, std::string& why) {
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) { return c == kBlank; })) {
        value.reset();
        return true;
    }
    const std::string& fmt = f.date_format;
    unsigned year = 0, month = 0, day = 0;
    bool short_year = false;
    const auto bad = [&] {
        why = "is not a date of the form " + fmt + ": " + shown(bytes);
        return false;
    };
    for (std::size_t i = 0; i < fmt.size();) {
        const auto digits = [&](std::size_t count, unsigned& into) {
            into = 0;
            for (std::size_t k = 0; k < count; ++k) {
                if (!is_digit(bytes[i + k])) return false;
                into = into * 10 + unsigned(bytes[i + k] - '0');
            }
            i += count;
            return true;
        };
        if (fmt.compare(i, 4, "YYYY") == 0) {
            if (!digits(4, year)) return bad();
        } else if (fmt.compare(i, 2, "YY") == 0) {
            if (!digits(2, year)) return bad();
            short_year = true;
        } else if (fmt.compare(i, 2, "MM") == 0) {
            if (!digits(2, month)) return bad();
        } else if (fmt.compare(i, 2, "DD") == 0) {
            if (!digits(2, day)) return bad();
        } else {
            if (bytes[i] != uint8_t(fmt[i])) return bad();
            ++i;
        }
    }
    if (short_year) year += year >= kCenturyPivot ? 1900 : 2000;
    if (month < 1 || month > 12 || day < 1 || day > days_in(year, month)) {
        why = "is no date of the calendar: " + shown(bytes);
        return false;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
    value = text;
    return true;
}

bool encode_date(const Field& f, std::string_view text, std::vector<uint8_t>& bytes, std::string& why) {
    unsigned year = 0, month = 0, day = 0;
    const bool form = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    if (form) {
        year = unsigned(std::stoul(std::string(text.substr(0, 4))));
        month = unsigned(std::stoul(std::string(text.substr(5, 2))));
        day = unsigned(std::stoul(std::string(text.substr(8, 2))));
    }
    if (!form || month < 1 || month > 12 || day < 1 || day > days_in(year, month)) {
        why = "is not a date YYYY-MM-DD: \"" + std::string(text) + "\"";
        return false;
    }
    const std::string& fmt = f.date_format;
    const bool short_year = fmt.find("YYYY") == std::string::npos;
    if (short_year && (year < 1900 + kCenturyPivot || year >= 2000 + kCenturyPivot)) {
        why = "has a year the field's two digits cannot hold (1950 to 2049): \"" + std::string(text) + "\"";
        return false;
    }
    std::string out;
    char part[16];
    for (std::size_t i = 0; i < fmt.size();) {
        if (fmt.compare(i, 4, "YYYY") == 0) {
            std::snprintf(part, sizeof part, "%04u", year);
            out += part, i += 4;
        } else if (fmt.compare(i, 2, "YY") == 0) {
            std::snprintf(part, sizeof part, "%02u", year % 100);
            out += part, i += 2;
        } else if (fmt.compare(i, 2, "MM") == 0) {
            std::snprintf(part, sizeof part, "%02u", month);
            out += part, i += 2;
        } else if (fmt.compare(i, 2, "DD") == 0) {
            std::snprintf(part, sizeof part, "%02u", day);
            out += part, i += 2;
        } else {
            out += fmt[i++];
        }
    }
    bytes.assign(out.begin(), out.end());
    return true;
}

// Bytes a record of a data file cannot hold: the reading would end the record, drop the
// byte, turn it into blanks or end the file.
std::optional<uint8_t> unstorable(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        if (b == 0x0A || b == 0x0D || b == 0x09 || b == 0x1A) return b;
    return std::nullopt;
}

}  // namespace

bool decode_field(const Field& f, std::span<const uint8_t> bytes, Value& value, std::string& why) {
    switch (f.type) {
    case FieldType::Number: return decode_number(f, bytes, value, why);
    case FieldType::Date: return decode_date(f, bytes, value, why);
    case FieldType::Text: break;
    }
    std::size_t n = bytes.size();
    while (n > 0 && bytes[n - 1] == kBlank) --n;
    value = utf8_of_cp437(bytes.first(n));
    return true;
}

bool encode_field(const Field& f, std::string_view text, std::vector<uint8_t>& bytes,
                  std::string& why) {
    if (text.empty()) {
        bytes.assign(f.length, kBlank);
        return true;
    }
    switch (f.type) {
    case FieldType::Number: return encode_number(f, text, bytes, why);
    case FieldType::Date: return encode_date(f, text, bytes, why);
    case FieldType::Text: break;
    }
    const auto converted = cp437_of_utf8(text, why);
    if (!converted) return false;
    if (const auto b = unstorable(*converted)) {
        char code[8];
        std::snprintf(code, sizeof code, "%02Xh", *b);
        why = "holds the character " + utf8_of_cp437(std::span(&*b, 1)) + " (" + code +
              "), which a record of a data file cannot hold";
        return false;
    }
    if (converted->size() > f.length) {
        why = "is " + std::to_string(converted->size()) + " characters long; the field holds " +
              std::to_string(f.length);
        return false;
    }
    bytes = *converted;
    bytes.resize(f.length, kBlank);
    return true;
}

}  // namespace korvante::datatool
