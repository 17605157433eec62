#include "layout.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "code_page.h"
#include "tool_error.h"

namespace korvante::datatool {

namespace {

using indextool::ToolError;

constexpr uint32_t kMaxColumn = 65535;
constexpr uint32_t kRandomRecordLength = 250;

class LayoutReader {
public:
    explicit LayoutReader(std::string source) : source_(std::move(source)) {}

    [[noreturn]] void fail(const toml::node* at, const std::string& what) const {
        std::string place = source_;
        if (at && at->source().begin.line)
            place += ":" + std::to_string(at->source().begin.line) + ":" +
                     std::to_string(at->source().begin.column);
        throw ToolError(place + ": " + what);
    }

    // Refuses keys the table should not have, so that a misspelt key is not passed over.
    void only_keys(const toml::table& t, std::initializer_list<std::string_view> keys,
                   const std::string& where) const {
        for (const auto& [key, node] : t)
            if (std::find(keys.begin(), keys.end(), key.str()) == keys.end()) {
                std::string known;
                for (auto k : keys) known += (known.empty() ? "" : ", ") + std::string(k);
                fail(&node, "unknown key '" + std::string(key.str()) + "' in " + where +
                                " (it takes " + known + ")");
            }
    }

    std::string text(const toml::table& t, std::string_view key, const std::string& where,
                     const std::optional<std::string>& default_value = std::nullopt) const {
        const toml::node* n = t.get(key);
        if (!n) {
            if (default_value) return *default_value;
            fail(&t, where + " needs '" + std::string(key) + "'");
        }
        if (!n->is_string()) fail(n, "'" + std::string(key) + "' of " + where + " must be a text");
        return n->as_string()->get();
    }

    uint32_t number(const toml::table& t, std::string_view key, const std::string& where,
                    uint32_t low, uint32_t high, std::optional<uint32_t> default_value = {}) const {
        const toml::node* n = t.get(key);
        if (!n) {
            if (default_value) return *default_value;
            fail(&t, where + " needs '" + std::string(key) + "'");
        }
        if (!n->is_integer() || n->as_integer()->get() < low || n->as_integer()->get() > high)
            fail(n, "'" + std::string(key) + "' of " + where + " must be a whole number from " +
                        std::to_string(low) + " to " + std::to_string(high));
        return uint32_t(n->as_integer()->get());
    }

    bool flag(const toml::table& t, std::string_view key, bool default_value) const {
        const toml::node* n = t.get(key);
        if (!n) return default_value;
        if (!n->is_boolean()) fail(n, "'" + std::string(key) + "' must be true or false");
        return n->as_boolean()->get();
    }

    const toml::table& table_of(const toml::node& n, const std::string& what) const {
        if (!n.is_table()) fail(&n, what + " must be a table");
        return *n.as_table();
    }

    Layout read(const toml::table& root) const {
        Layout layout;
        only_keys(root, {"file", "format", "tabs", "kind"}, "the layout");
        layout.file_name = text(root, "file", "the layout");
        const std::string format = text(root, "format", "the layout", "sequential");
        if (format == "random") layout.format = indextool::DataFormat::Random;
        else if (format != "sequential")
            fail(root.get("format"), "'format' must be \"sequential\" or \"random\"");
        layout.tabs = flag(root, "tabs", true);
        const toml::node* kinds = root.get("kind");
        if (!kinds || !kinds->is_array_of_tables() || kinds->as_array()->empty())
            fail(kinds ? kinds : &root, "the layout needs at least one [[kind]] with its fields");
        const toml::node* open_kind = nullptr;
        for (const toml::node& k : *kinds->as_array()) {
            RecordKind kind = read_kind(table_of(k, "a kind"), layout);
            if (layout.kind_named(kind.name)) fail(&k, "two kinds are named '" + kind.name + "'");
            if (!kind.select_column) {
                if (open_kind)
                    fail(&k, "kind '" + kind.name + "' has no 'select', and neither has an earlier "
                             "kind: only one kind may take the records no other kind selects");
                open_kind = &k;
            }
            layout.kinds.push_back(std::move(kind));
        }
        return layout;
    }

    RecordKind read_kind(const toml::table& t, const Layout& layout) const {
        RecordKind kind;
        only_keys(t, {"name", "select", "field"}, "a kind");
        kind.name = text(t, "name", "a kind");
        check_name(&t, kind.name, "a kind");
        const std::string where = "kind '" + kind.name + "'";
        const uint32_t last =
            layout.format == indextool::DataFormat::Random ? kRandomRecordLength : kMaxColumn;
        if (const toml::node* s = t.get("select")) {
            const toml::table& select = table_of(*s, "'select' of " + where);
            only_keys(select, {"column", "value"}, "'select' of " + where);
            kind.select_column = number(select, "column", "'select' of " + where, 1, last);
            std::string why;
            const auto bytes = cp437_of_utf8(text(select, "value", "'select' of " + where), why);
            if (!bytes || bytes->empty())
                fail(s, "the 'value' of 'select' of " + where +
                            (bytes ? " is empty" : " " + why));
            kind.select_value.assign(bytes->begin(), bytes->end());
            if (*kind.select_column - 1 + kind.select_value.size() > last)
                fail(s, "'select' of " + where + " runs past column " + std::to_string(last));
        }
        const toml::node* fields = t.get("field");
        if (!fields || !fields->is_array_of_tables() || fields->as_array()->empty())
            fail(&t, where + " needs at least one [[kind.field]]");
        std::set<std::string> names;
        std::vector<std::pair<Field, const toml::node*>> read;
        for (const toml::node& f : *fields->as_array()) {
            Field field = read_field(table_of(f, "a field"), where, last);
            if (!names.insert(field.name).second)
                fail(&f, where + " has two fields named '" + field.name + "'");
            read.emplace_back(std::move(field), &f);
        }
        std::stable_sort(read.begin(), read.end(),
                         [](const auto& a, const auto& b) { return a.first.column < b.first.column; });
        for (std::size_t i = 1; i < read.size(); ++i)
            if (read[i].first.column <= read[i - 1].first.end())
                fail(read[i].second, "field '" + read[i].first.name + "' of " + where +
                                         " starts at column " + std::to_string(read[i].first.column) +
                                         ", inside field '" + read[i - 1].first.name +
                                         "' (columns " + std::to_string(read[i - 1].first.column) +
                                         "-" + std::to_string(read[i - 1].first.end()) + ")");
        for (auto& [field, node] : read) kind.fields.push_back(std::move(field));
        return kind;
    }

    Field read_field(const toml::table& t, const std::string& kind, uint32_t last) const {
        Field f;
        only_keys(t, {"name", "column", "length", "type", "decimals", "point", "format"},
                  "a field of " + kind);
        f.name = text(t, "name", "a field of " + kind);
        check_name(&t, f.name, "a field");
        const std::string where = "field '" + f.name + "' of " + kind;
        f.column = number(t, "column", where, 1, last);
        f.length = number(t, "length", where, 1, last);
        if (f.column - 1 + f.length > last)
            fail(&t, where + " runs past column " + std::to_string(last));
        const std::string type = text(t, "type", where, "text");
        const auto refuse_key = [&](std::string_view key, const char* for_what) {
            if (t.get(key)) fail(t.get(key), "'" + std::string(key) + "' is for " + for_what +
                                                 " fields only (" + where + ")");
        };
        if (type == "text") {
            refuse_key("decimals", "number");
            refuse_key("point", "number");
            refuse_key("format", "date");
        } else if (type == "number") {
            f.type = FieldType::Number;
            refuse_key("format", "date");
            f.decimals = number(t, "decimals", where, 0, 15, 0);
            const std::string point = text(t, "point", where, ".");
            if (point == "implied") f.point = DecimalPoint::Implied;
            else if (point == ",") f.point = DecimalPoint::Comma;
            else if (point != ".")
                fail(t.get("point"), "'point' of " + where + " must be \".\", \",\" or \"implied\"");
            const uint32_t needed = f.decimals + (f.decimals && f.point != DecimalPoint::Implied ? 2 : 1);
            if (f.length < needed)
                fail(&t, where + " is " + std::to_string(f.length) +
                             " long: too short for a digit before its " + std::to_string(f.decimals) +
                             " decimals");
        } else if (type == "date") {
            f.type = FieldType::Date;
            refuse_key("decimals", "number");
            refuse_key("point", "number");
            f.date_format = text(t, "format", where, "YYYYMMDD");
            check_date_format(t, f, where);
        } else {
            fail(t.get("type"), "'type' of " + where + " must be \"text\", \"number\" or \"date\"");
        }
        return f;
    }

    void check_date_format(const toml::table& t, const Field& f, const std::string& where) const {
        const std::string& fmt = f.date_format;
        const auto count = [&](std::string_view part) {
            std::size_t n = 0;
            for (std::size_t at = fmt.find(part); at != std::string::npos; at = fmt.find(part, at + part.size())) ++n;
            return n;
        };
        const bool years = count("YYYY") == 1 || (count("YYYY") == 0 && count("YY") == 1);
        if (!years || count("MM") != 1 || count("DD") != 1)
            fail(t.get("format") ? t.get("format") : &t,
                 "'format' of " + where + " must have the year (YYYY or YY), MM and DD once each");
        for (char c : fmt)
            if (uint8_t(c) >= 0x80)
                fail(t.get("format"), "'format' of " + where + " must be ASCII");
        if (fmt.size() != f.length)
            fail(&t, where + " is " + std::to_string(f.length) + " long but its format \"" + fmt +
                         "\" is " + std::to_string(fmt.size()));
    }

    void check_name(const toml::node* at, const std::string& name, const char* what) const {
        const bool good = !name.empty() && name.size() <= 64 &&
                          std::all_of(name.begin(), name.end(), [](char c) {
                              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                     (c >= '0' && c <= '9') || c == '_';
                          }) &&
                          !(name[0] >= '0' && name[0] <= '9');
        if (!good)
            fail(at, std::string("the name of ") + what + " '" + name +
                         "' must be letters, digits and _, starting with a letter or _");
        if (name == "record" || name == "kind")
            fail(at, std::string("'") + name + "' names a column of every export; give " + what +
                         " another name");
    }

private:
    std::string source_;
};

}  // namespace

bool RecordKind::selects(const std::vector<uint8_t>& record) const {
    if (!select_column) return true;
    const std::size_t at = *select_column - 1;
    if (record.size() < at + select_value.size()) return false;
    return std::equal(select_value.begin(), select_value.end(), record.begin() + std::ptrdiff_t(at),
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
}

const RecordKind* Layout::kind_of(const std::vector<uint8_t>& record) const {
    const RecordKind* open = nullptr;
    for (const RecordKind& k : kinds) {
        if (!k.select_column) open = &k;
        else if (k.selects(record)) return &k;
    }
    return open;
}

const RecordKind* Layout::kind_named(const std::string& name) const {
    for (const RecordKind& k : kinds)
        if (k.name == name) return &k;
    return nullptr;
}

Layout parse_layout(const std::string& text, const std::string& source_name) {
    toml::table root;
    try {
        root = toml::parse(text, source_name);
    } catch (const toml::parse_error& e) {
        throw ToolError(source_name + ":" + std::to_string(e.source().begin.line) + ":" +
                        std::to_string(e.source().begin.column) + ": " +
                        std::string(e.description()));
    }
    return LayoutReader(source_name).read(root);
}

Layout load_layout(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path))
        throw ToolError("cannot read the layout " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return parse_layout(text.str(), path.string());
}

}  // namespace korvante::datatool
