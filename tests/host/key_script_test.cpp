/*
 * Turns key scripts into lists of dos::Key and compares them with the expected pairs of character
 * and scan code. Literal text, names in braces and hexadecimal codes go through parse_key_script,
 * while parse_key_script_file handles text whose line breaks are layout. Scripts that cannot be
 * typed must throw a UsageError with a telling message.
 */
#include "host/key_script.h"

#include <gtest/gtest.h>

#include "host/usage_error.h"

namespace korvante::host {
namespace {

using dos::Key;

struct ScriptCase {
    const char* script;
    std::vector<Key> keys;
};

TEST(KeyScript, TypesCharactersAndNamedKeys) {
    // Keys without a character, such as the arrows, have 0 as their first member. A shifted letter
    // keeps the code of its key, so {x41} gives 0x41 with 0x1E, the same code as 'a'. Characters
    // outside ASCII get code 0: the two bytes of é become the single 0x82.
    const ScriptCase cases[] = {
        {"", {}},
        {"aZ1 ", {{'a', 0x1E}, {'Z', 0x2C}, {'1', 0x02}, {' ', 0x39}}},
        {"!?", {{'!', 0x02}, {'?', 0x35}}},
        {"{Enter}{Tab}{Shift-Tab}{Esc}{Backspace}",
         {{0x0D, 0x1C}, {0x09, 0x0F}, {0x00, 0x0F}, {0x1B, 0x01}, {0x08, 0x0E}}},
        {"{Up}{Down}{Left}{Right}", {{0, 0x48}, {0, 0x50}, {0, 0x4B}, {0, 0x4D}}},
        {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
         {{0, 0x47}, {0, 0x4F}, {0, 0x49}, {0, 0x51}, {0, 0x52}, {0, 0x53}}},
        {"{F1}{F9}{F10}", {{0, 0x3B}, {0, 0x43}, {0, 0x44}}},
        {"{Ctrl-C}", {{0x03, 0x2E}}},
        {"{enter}{f2}{ctrl-c}", {{0x0D, 0x1C}, {0, 0x3C}, {0x03, 0x2E}}},  // any case
        {"{Shift-F1}{Ctrl-F10}{Alt-F1}{Alt-X}", {{0, 0x54}, {0, 0x67}, {0, 0x68}, {0, 0x2D}}},
        {"{x41}{x0d}{xFF}{x00}", {{0x41, 0x1E}, {0x0D, 0x1C}, {0xFF, 0x00}, {0x00, 0x03}}},
        {"{{}", {{'{', 0x1A}}},
        {"a{{}b}", {{'a', 0x1E}, {'{', 0x1A}, {'b', 0x30}, {'}', 0x1B}}},
        // UTF-8 text reaches DOS in code page 437.
        {"\xC3\xA9", {{0x82, 0}}},             // é
        {"\xE2\x95\x90\xC2\xA3", {{0xCD, 0}, {0x9C, 0}}},  // ═ £
        {"\n", {{0x0A, 0x1C}}},
    };
    for (const ScriptCase& c : cases)
        EXPECT_EQ(parse_key_script(c.script), c.keys) << "script: " << c.script;
}

TEST(KeyScript, FilesUseLineBreaksForLayoutOnly) {
    // Both kinds of line ending are dropped, leaving four keys. In a script that is not a file,
    // "\n" is a key of its own, as the table above shows.
    EXPECT_EQ(parse_key_script_file("ab\n{Enter}\r\nc\n"),
              (std::vector<Key>{{'a', 0x1E}, {'b', 0x30}, {0x0D, 0x1C}, {'c', 0x2E}}));
}

TEST(KeyScript, RejectsWhatItCannotType) {
    struct Bad {
        const char* script;
        const char* message_part;
    };
    // Positions in messages count from 1, so the brace in "ab{}" is character 3. The last three
    // rows differ: the euro sign is valid UTF-8 without a place in code page 437, C3 is a sequence
    // cut short, and FF never occurs in UTF-8.
    const Bad cases[] = {
        {"{Bogus}", "unknown key name {Bogus}"},
        {"ab{}", "character 3: unknown key name {}"},
        {"{F13}", "{F13}"},
        {"{x4}", "{x4}"},
        {"{xG1}", "{xG1}"},
        {"{Enter", "without a closing"},
        {"x{", "character 2"},
        {"\xE2\x82\xAC", "code page 437"},  // €
        {"\xC3", "UTF-8"},
        {"\xFF", "UTF-8"},
    };
    for (const Bad& c : cases) {
        try {
            parse_key_script(c.script);
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << c.script << " -> " << error.what();
        }
    }
}

}  // namespace
}  // namespace korvante::host
