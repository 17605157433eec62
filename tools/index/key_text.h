#pragma once
// How the tool writes keys and byte values for people: keys in double quotes with every
// byte outside printable ASCII as \xHH, byte values in hexadecimal with an h suffix.

#include <cstdint>
#include <span>
#include <string>

namespace korvante::indextool {

std::string escaped_text(std::span<const uint8_t> key);  // AB\xFE
std::string key_text(std::span<const uint8_t> key);      // "AB\xFE", in double quotes
std::string hex_text(std::span<const uint8_t> bytes);    // 4142FE
std::string byte_text(uint8_t value);                    // FEh

}  // namespace korvante::indextool
