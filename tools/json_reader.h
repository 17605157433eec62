/*
 * Parses a whole text by recursive descent into a tree of JsonValue nodes. JsonReader keeps a view
 * of the input and one position, which its helpers share and only move forward. The next character
 * after white space decides whether value hands over to the string, number or literal reader or
 * calls itself for nested items. The first error throws, so a caller gets either a complete tree
 * or an exception that names an offset.
 */
#pragma once
// A small JSON reader for the tools' own inputs (case files, metadata): objects, arrays,
// strings, integers, true/false/null. Numbers with a fraction or exponent are read as their
// integer part. Malformed text raises JsonError; nothing is read past the end of the input.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvante::tools {

struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct JsonValue {
    enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    int64_t number = 0;  // also 0/1 for Bool
    std::string text;
    std::vector<JsonValue> items;                             // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in input order

    // Searches in input order, so the first of two members with the same name wins. A value that
    // is no object has no members and gives nullptr. The pointer refers into this value and must
    // not outlive it.
    const JsonValue* find(std::string_view key) const {
        for (const auto& [name, value] : members)
            if (name == key) return &value;
        return nullptr;
    }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_number() const { return kind == Kind::Number; }
};

class JsonReader {
public:
    static JsonValue parse(std::string_view text) {
        JsonReader reader(text);
        JsonValue value = reader.value(0);
        reader.skip_space();
        // Only white space may follow the value, so the text "1 2" is refused here.
        if (reader.pos_ != text.size()) reader.fail("text after the value");
        return value;
    }

private:
    // Bounds the recursion of value, so deeply nested input raises an error instead of using up
    // the stack. The outermost value has depth 0, so 65 levels pass and the next one fails.
    static constexpr int kMaxDepth = 64;

    explicit JsonReader(std::string_view text) : in_(text) {}

    [[noreturn]] void fail(const char* what) const {
        throw JsonError(std::string(what) + " at offset " + std::to_string(pos_));
    }
    void skip_space() {
        while (pos_ < in_.size() &&
               (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
            ++pos_;
    }
    // Leaves the position on the character it returns and throws at the end of the input, so
    // callers may read or step over that character without a test of their own.
    char peek() {
        skip_space();
        if (pos_ >= in_.size()) fail("unexpected end");
        return in_[pos_];
    }
    void expect(char c) {
        if (peek() != c) fail("unexpected character");
        ++pos_;
    }
    bool literal(std::string_view word) {
        // substr clips at the end of the input, so a cut-off word such as "tru" simply does not
        // match. The position moves only on a match, which lets value try one word after another.
        if (in_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    JsonValue value(int depth) {
        if (depth > kMaxDepth) fail("nesting too deep");
        JsonValue v;
        char c = peek();
        if (c == '{') {
            v.kind = JsonValue::Kind::Object;
            ++pos_;
            if (peek() == '}') {
                ++pos_;
                return v;
            }
            for (;;) {
                // Runs again after each comma, so a trailing comma as in {"a":1,} fails here. It
                // also leaves the position on the opening quote, where string expects it.
                if (peek() != '"') fail("object key expected");
                std::string key = string();
                expect(':');
                v.members.emplace_back(std::move(key), value(depth + 1));
                char d = peek();
                ++pos_;
                if (d == '}') return v;
                if (d != ',') fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::Array;
            ++pos_;
            if (peek() == ']') {
                ++pos_;
                return v;
            }
            for (;;) {
                v.items.push_back(value(depth + 1));
                char d = peek();
                ++pos_;
                if (d == ']') return v;
                if (d != ',') fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            v.text = string();
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = JsonValue::Kind::Number;
            v.number = number();
            return v;
        }
        if (literal("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.number = 1;
            return v;
        }
        if (literal("false")) {
            v.kind = JsonValue::Kind::Bool;
            return v;
        }
        if (literal("null")) return v;
        fail("value expected");
    }

    int64_t number() {
        bool negative = false;
        if (in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        // Catches a lone minus sign; without a sign, value has already seen a digit here.
        if (pos_ >= in_.size() || in_[pos_] < '0' || in_[pos_] > '9') fail("digit expected");
        int64_t n = 0;
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
            // Tested before each digit, so that n * 10 + 9 cannot overflow. The largest magnitude
            // that gets through is 9223372036854775799, and negating it at the end is therefore in
            // range too.
            if (n > (INT64_MAX - 9) / 10) fail("number too large");
            n = n * 10 + (in_[pos_++] - '0');
        }
        // A fraction or exponent does not occur in our inputs; skip it.
        while (pos_ < in_.size() && (in_[pos_] == '.' || in_[pos_] == 'e' || in_[pos_] == 'E' ||
                                     in_[pos_] == '+' || in_[pos_] == '-' ||
                                     (in_[pos_] >= '0' && in_[pos_] <= '9')))
            ++pos_;
        return negative ? -n : n;
    }

    std::string string() {
        ++pos_;  // the opening quote
        std::string out;
        for (;;) {
            if (pos_ >= in_.size()) fail("unterminated string");
            char c = in_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= in_.size()) fail("unterminated string");
            char e = in_[pos_++];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'u': {
                // The position never passes the size, so the subtraction cannot wrap. Once four
                // characters are known to be left, the loop reads them without further tests.
                if (in_.size() - pos_ < 4) fail("short \\u escape");
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    char h = in_[pos_++];
                    // Each digit moves the earlier ones up four bits: 0041 grows through 0, 0 and
                    // 4 to 41h, the letter A.
                    code <<= 4;
                    if (h >= '0' && h <= '9') code |= unsigned(h - '0');
                    else if (h >= 'a' && h <= 'f') code |= unsigned(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') code |= unsigned(h - 'A' + 10);
                    else fail("bad \\u escape");
                }
                // Names in our inputs are ASCII; anything else becomes '?'.
                out.push_back(code < 0x80 ? char(code) : '?');
                break;
            }
            // Quote, backslash and slash stand for themselves after a backslash, and so does any
            // character not listed above.
            default: out.push_back(e); break;
            }
        }
    }

    // A view, not a copy: the input has to live as long as the reader. The finished tree holds its
    // own strings and does not depend on it.
    std::string_view in_;
    std::size_t pos_ = 0;
};

}  // namespace korvante::tools
