#pragma once
// The layout of a data file, as the user writes it in TOML: the file's format and its
// record kinds, each with the fields of its records by column and length. Export reads
// records through it and import writes them through it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data_file.h"

namespace korvante::datatool {

enum class FieldType { Text, Number, Date };

// Where a number's decimals lie in its text: after a written separator, or implied as
// the last digits (whole cents).
enum class DecimalPoint { Implied, Dot, Comma };

struct Field {
    std::string name;
    uint32_t column = 1;  // first column, from 1, as the run-time counts them (TABs expanded)
    uint32_t length = 1;
    FieldType type = FieldType::Text;
    unsigned decimals = 0;                     // Number
    DecimalPoint point = DecimalPoint::Dot;    // Number with decimals
    std::string date_format;                   // Date: YYYY, YY, MM, DD and other characters
    uint32_t end() const { return column - 1 + length; }  // the column after it, from 0
};

// A kind of record, told apart by the text at a column (none: the records no other kind takes).
struct RecordKind {
    std::string name;
    std::optional<uint32_t> select_column;
    std::string select_value;  // code page 437 bytes
    std::vector<Field> fields;  // in column order
    uint32_t end() const { return fields.empty() ? 0 : fields.back().end(); }
    bool selects(const std::vector<uint8_t>& record) const;
};

struct Layout {
    std::string file_name;  // the data file the application knows, such as CUSTOMER.DAT
    indextool::DataFormat format = indextool::DataFormat::Sequential;
    bool tabs = true;  // runs of blanks are written as TABs, as the run-time does unless told not to
    std::vector<RecordKind> kinds;

    // The kind a record belongs to, or nullptr.
    const RecordKind* kind_of(const std::vector<uint8_t>& record) const;
    const RecordKind* kind_named(const std::string& name) const;
};

// Reads and checks a layout file. Throws ToolError naming the file, line and column of
// the fault (exit status 2).
Layout load_layout(const std::filesystem::path& path);
Layout parse_layout(const std::string& text, const std::string& source_name);

}  // namespace korvante::datatool
