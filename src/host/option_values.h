#pragma once
// The values korvante's options take, read and checked: each throws UsageError naming the
// option and the value at fault.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/command_line.h"

namespace korvante::host {

[[noreturn]] void bad_value(std::string_view option, std::string_view value,
                            const std::string& why);

// A directory the user may list and open files in, made canonical.
std::filesystem::path existing_directory(std::string_view option, std::string_view value);
// HH:MM:SS as seconds since midnight.
uint32_t parse_clock(std::string_view option, std::string_view value);
// YYYY-MM-DD, a day DOS knows.
std::chrono::year_month_day parse_date(std::string_view option, std::string_view value);
// UTF-8 text as the bytes of code page 437, none of them a control character.
std::string to_code_page(std::string_view option, std::string_view value);
// The value of an option that takes a file. An option written without its file takes the
// next word: another option, or the application directory, which the run would then
// overwrite or miss. Both are refused, saying that the file is missing.
std::string_view file_value(std::string_view option, std::string_view value);
// A time in seconds with up to three decimals ("5", "0.25"), from 0.001 to a day.
std::chrono::milliseconds parse_seconds(std::string_view option, std::string_view value);
int parse_count(std::string_view option, std::string_view value, int lowest, int highest);
// A size in kilobytes: N, NK (the same) or NM (megabytes), from 0 to `highest_bytes`;
// returns bytes.
std::size_t parse_kilobytes(std::string_view option, std::string_view value,
                            std::size_t highest_bytes);
// N (a socket, both ways) or IN,OUT (pipes): open descriptors, never standard error.
HostOptions::RemoteFds parse_remote_fds(std::string_view option, std::string_view value);
// A whole key file (a pipe or device too), up to a bound no key script reaches.
std::string read_whole_file(std::string_view option, std::string_view name);

}  // namespace korvante::host
