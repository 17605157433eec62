#pragma once
// JSON lines as the export writes them: one flat object a line, whose members are texts,
// numbers or null. Numbers are kept as their text, so that no decimal is lost on the way.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvante::datatool {

struct JsonMember {
    std::string name;
    std::optional<std::string> value;  // a text or a number's text; nullopt for null
    bool number = false;
};

struct JsonRow {
    std::size_t line = 0;  // from 1
    std::vector<JsonMember> members;
    const JsonMember* find(std::string_view name) const;
};

// Reads every object of the text; empty lines are passed over. Throws ToolError (exit
// status 1) naming the source, line and column of what is not such an object.
std::vector<JsonRow> read_json_lines(std::string_view text, const std::string& source);

}  // namespace korvante::datatool
