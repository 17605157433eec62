#pragma once
// Key scripts: the keys a headless run types, written as plain text. Characters stand for
// themselves (UTF-8, mapped to code page 437); named keys go in braces ("{Enter}",
// "{F1}", "{Shift-Tab}"); "{xHH}" is the byte HH; "{{}" is a brace.

#include <string_view>
#include <vector>

#include "dos/console.h"

namespace korvante::host {

// Throws UsageError naming the fault and its place (an unknown name, an unclosed brace,
// a character code page 437 lacks, broken UTF-8).
std::vector<dos::Key> parse_key_script(std::string_view text);

// A script read from a file: the same text, except that line breaks only lay it out
// (an Enter is written {Enter}).
std::vector<dos::Key> parse_key_script_file(std::string_view text);

}  // namespace korvante::host
