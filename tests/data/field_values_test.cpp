// A field's characters to a value and back, for each type, and the characters a field
// refuses on the way in.
#include <gtest/gtest.h>

#include "field_values.h"

namespace korvante::datatool {
namespace {

Field number(uint32_t length, unsigned decimals, DecimalPoint point) {
    Field f;
    f.name.assign(1, 'n');
    f.length = length;
    f.type = FieldType::Number;
    f.decimals = decimals;
    f.point = point;
    return f;
}

Field date(const char* format) {
    Field f;
    f.name.assign(1, 'd');
    f.length = uint32_t(std::string(format).size());
    f.type = FieldType::Date;
    f.date_format = format;
    return f;
}

Field text(uint32_t length) {
    Field f;
    f.name = "t";
    f.length = length;
    return f;
}

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Each stored text reads as the value and the value writes the same text again.
TEST(FieldValues, StoredTextsReadAsValuesAndWriteBackUnchanged) {
    const struct {
        Field field;
        const char* stored;
        const char* value;  // nullptr: no value
    } cases[] = {
        {number(10, 2, DecimalPoint::Implied), "     17997", "179.97"},
        {number(10, 2, DecimalPoint::Implied), "      -500", "-5.00"},
        {number(10, 2, DecimalPoint::Implied), "         5", "0.05"},
        {number(10, 2, DecimalPoint::Implied), "         0", "0.00"},
        {number(8, 2, DecimalPoint::Dot), "  -12.50", "-12.50"},
        {number(8, 2, DecimalPoint::Comma), "   12,50", "12.50"},
        {number(6, 0, DecimalPoint::Dot), "   101", "101"},
        {number(6, 0, DecimalPoint::Dot), "      ", nullptr},
        {date("YYYYMMDD"), "19950615", "1995-06-15"},
        {date("DD.MM.YY"), "29.02.96", "1996-02-29"},
        {date("MM/DD/YY"), "12/31/49", "2049-12-31"},
        {date("YYYYMMDD"), "        ", nullptr},
        {text(8), "SMITH   ", "SMITH"},
        {text(8), "  CAF\x82  ", "  CAFé"},
        {text(4), "\x01\x7F\xB0\x00", "☺⌂░\u2400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::vector<uint8_t> stored = bytes(std::string_view(c.stored, c.field.length));
        Value value;
        std::string why;
        ASSERT_TRUE(decode_field(c.field, stored, value, why)) << why;
        EXPECT_EQ(value, c.value ? Value(c.value) : std::nullopt);
        std::vector<uint8_t> written;
        ASSERT_TRUE(encode_field(c.field, value.value_or(""), written, why)) << why;
        EXPECT_EQ(written, stored);
    }
}

TEST(FieldValues, WhatAFieldDoesNotHoldIsRefusedWithTheReason) {
    const struct {
        Field field;
        bool reading;  // the stored characters, or a value to write
        const char* input;
        const char* why;
    } cases[] = {
        {number(6, 0, DecimalPoint::Dot), true, "  12x ", "is not a number"},
        {number(8, 2, DecimalPoint::Dot), true, " 1.2.3  ", "is not a number"},
        {number(8, 2, DecimalPoint::Dot), true, "  1.234 ", "more than 2 decimals"},
        {date("YYYYMMDD"), true, "19951315", "no date of the calendar"},
        {date("YYYYMMDD"), true, "1995 6 1", "not a date of the form YYYYMMDD"},
        {number(6, 2, DecimalPoint::Implied), false, "12.345", "has 3 decimals; the field keeps 2"},
        {number(6, 2, DecimalPoint::Implied), false, "12345.6", "does not fit"},
        {number(6, 0, DecimalPoint::Dot), false, "1e3", "is not a number"},
        {date("YYYYMMDD"), false, "15.06.1995", "is not a date YYYY-MM-DD"},
        {date("DDMMYY"), false, "2050-01-01", "1950 to 2049"},
        {text(4), false, "ABCDE", "is 5 characters long; the field holds 4"},
        {text(8), false, "A→B", "a record of a data file cannot hold"},
        {text(8), false, "日本", "code page 437 does not have (U+65E5"},
        {text(8), false, "\xC3", "is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string why;
        if (c.reading) {
            Value value;
            EXPECT_FALSE(decode_field(c.field, bytes(c.input), value, why));
        } else {
            std::vector<uint8_t> written;
            EXPECT_FALSE(encode_field(c.field, c.input, written, why));
        }
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace korvante::datatool
