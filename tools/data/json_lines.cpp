#include "json_lines.h"

#include "tool_error.h"

namespace korvante::datatool {

namespace {

using indextool::ToolError;

class LineReader {
public:
    LineReader(std::string_view line, std::string place) : s_(line), place_(std::move(place)) {}

    JsonRow row() {
        JsonRow r;
        expect('{');
        blanks();
        if (peek() == '}') {
            ++i_;
        } else {
            for (;;) {
                blanks();
                JsonMember m;
                m.name = string();
                blanks();
                expect(':');
                blanks();
                value(m);
                for (const JsonMember& other : r.members)
                    if (other.name == m.name) fail("'" + m.name + "' is given twice");
                r.members.push_back(std::move(m));
                blanks();
                if (peek() == ',') {
                    ++i_;
                    continue;
                }
                expect('}');
                break;
            }
        }
        blanks();
        if (i_ < s_.size()) fail("text after the object");
        return r;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw ToolError(place_ + ":" + std::to_string(i_ + 1) + ": " + what, indextool::kExitFaults);
    }
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    void blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++i_;
    }
    unsigned hex4() {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = peek();
            ++i_;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else fail("a \\u escape needs four hexadecimal digits");
        }
        return v;
    }
    static void append_utf8(char32_t c, std::string& out) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) fail("a text without its closing quote");
            const char c = s_[i_++];
            if (c == '"') return out;
            if (uint8_t(c) < 0x20) fail("a control character inside a text (written \\uXXXX)");
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = peek();
            ++i_;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                char32_t cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00) {
                    if (peek() != '\\') fail("a lone surrogate in a \\u escape");
                    ++i_;
                    expect('u');
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low >= 0xE000) fail("a lone surrogate in a \\u escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    fail("a lone surrogate in a \\u escape");
                }
                append_utf8(cp, out);
                break;
            }
            default: fail("an unknown escape in a text");
            }
        }
    }
    void value(JsonMember& m) {
        const char c = peek();
        if (c == '"') {
            m.value = string();
        } else if (s_.substr(i_, 4) == "null") {
            i_ += 4;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i_;
            while (i_ < s_.size() && std::string_view("+-.0123456789eE").find(s_[i_]) != std::string_view::npos) ++i_;
            m.value = std::string(s_.substr(start, i_ - start));
            m.number = true;
        } else {
            fail("'" + m.name + "': a value is a text, a number or null");
        }
    }

    std::string_view s_;
    std::string place_;
    std::size_t i_ = 0;
};

}  // namespace

const JsonMember* JsonRow::find(std::string_view name) const {
    for (const JsonMember& m : members)
        if (m.name == name) return &m;
    return nullptr;
}

std::vector<JsonRow> read_json_lines(std::string_view text, const std::string& source) {
    std::vector<JsonRow> rows;
    std::size_t line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view s = text.substr(start, end - start);
        start = end + 1;
        if (s.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        JsonRow row = LineReader(s, source + ":" + std::to_string(line)).row();
        row.line = line;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace korvante::datatool
