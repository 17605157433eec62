#pragma once
// A field's characters as a value and back: text in UTF-8 without its trailing blanks,
// numbers as decimal text with a point and a leading minus (-12.50), dates as YYYY-MM-DD.
// A blank number or date has no value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout.h"

namespace korvante::datatool {

using Value = std::optional<std::string>;

// The value of a field's characters. On characters that are no value of the field's type
// gives false and says why ("is not a number: \"12x\"").
bool decode_field(const Field& field, std::span<const uint8_t> bytes, Value& value,
                  std::string& why);

// The field's characters for a value as a person or a program wrote it (an empty text is
// no value). On a value that does not fit the field gives false and says why.
bool encode_field(const Field& field, std::string_view value, std::vector<uint8_t>& bytes,
                  std::string& why);

}  // namespace korvante::datatool
