#include "csv.h"

#include "tool_error.h"

namespace korvante::datatool {

void append_csv_field(std::string_view field, std::string& out) {
    const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!quote) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void append_csv_row(const std::vector<std::string>& fields, std::string& out) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        append_csv_field(fields[i], out);
    }
    out += "\r\n";
}

std::vector<CsvRow> read_csv(std::string_view text, const std::string& source) {
    using indextool::ToolError;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<CsvRow> rows;
    std::size_t i = 0, line = 1;
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        for (;;) {  // one field
            std::string field;
            if (i < text.size() && text[i] == '"') {
                const std::size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size())
                        throw ToolError(source + ":" + std::to_string(opened) +
                                            ": a quoted field has no closing quote",
                                        indextool::kExitFaults);
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line;
                    field += c;
                }
                if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
                    throw ToolError(source + ":" + std::to_string(line) +
                                        ": text after the closing quote of a field (a quote "
                                        "inside a quoted field is written twice)",
                                    indextool::kExitFaults);
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    if (text[i] == '"')
                        throw ToolError(source + ":" + std::to_string(line) +
                                            ": a quote inside a field that does not start with "
                                            "one (such a field is written in quotes, its quotes "
                                            "twice)",
                                        indextool::kExitFaults);
                    field += text[i++];
                }
            }
            row.fields.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        ++line;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace korvante::datatool
