/*
 * Turns script text into DOS keys in one pass from left to right. Text in braces goes through a
 * name lookup; every other character is decoded from UTF-8 and mapped to its code page 437 byte.
 * The two public functions share one parser and differ only in whether line breaks are dropped. A
 * fault throws UsageError, so a caller gets the complete list of keys or none.
 */
#include "host/key_script.h"

#include <string>

#include "host/cp437.h"
#include "host/dos_keys.h"
#include "host/usage_error.h"
#include "host/utf8.h"

namespace korvante::host {
namespace {

// Returns -1 for a character that is not a hex digit, so that the caller can try the text as a key
// name instead.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes an offset from 0 and reports it from 1.
[[noreturn]] void fail(std::size_t position, const std::string& what) {
    throw UsageError("key script, character " + std::to_string(position + 1) + ": " + what);
}

// The hex form is tried before the names: "x41" gives 4 * 16 + 1 = 65, the byte for 'A'. Three
// characters that start with x but are not hex go on to the name lookup.
dos::Key named(std::string_view name, std::size_t position) {
    if (name == "{")
        return key_for_byte('{');
    if (name.size() == 3 && (name[0] == 'x' || name[0] == 'X')) {
        const int high = hex_digit(name[1]);
        const int low = hex_digit(name[2]);
        if (high >= 0 && low >= 0)
            return key_for_byte(uint8_t(high * 16 + low));
    }
    if (auto key = find_named_key(name))
        return *key;
    fail(position, "unknown key name {" + std::string(name) + "} (korvante --help lists them)");
}

std::vector<dos::Key> parse(std::string_view text, bool line_breaks_are_layout) {
    std::vector<dos::Key> keys;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (text[pos] == '{') {
            // "{{}" names the brace itself; any other name ends at the first '}'.
            const bool brace = text.substr(pos, 3) == "{{}";
            const std::size_t close = text.find('}', pos + (brace ? 2 : 1));
            if (close == std::string_view::npos)
                fail(start, "'{' without a closing '}' (write {{} for a brace)");
            keys.push_back(named(text.substr(pos + 1, close - pos - 1), start));
            pos = close + 1;
            continue;
        }
        if (line_breaks_are_layout && (text[pos] == '\n' || text[pos] == '\r')) {
            ++pos;
            continue;
        }
        // decode_utf8 moves pos past the character, the only step forward on this path; start
        // keeps the place for the messages.
        const auto code_point = decode_utf8(text, pos);
        if (!code_point)
            fail(start, "the text is not valid UTF-8");
        const auto byte = cp437_from_unicode(*code_point);
        if (!byte) {
            std::string shown;
            append_utf8(shown, *code_point);
            fail(start, "'" + shown + "' has no code in code page 437");
        }
        keys.push_back(key_for_byte(*byte));
    }
    return keys;
}

}  // namespace

std::vector<dos::Key> parse_key_script(std::string_view text) { return parse(text, false); }

std::vector<dos::Key> parse_key_script_file(std::string_view text) { return parse(text, true); }

}  // namespace korvante::host
