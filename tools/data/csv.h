#pragma once
// CSV as RFC 4180 has it, as spreadsheets read and write it: fields separated by commas,
// rows ended by CR LF (a bare LF is taken too), a field in double quotes when it holds a
// comma, a quote, a line end or blanks at its ends, a quote in it doubled.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvante::datatool {

void append_csv_field(std::string_view field, std::string& out);
void append_csv_row(const std::vector<std::string>& fields, std::string& out);

struct CsvRow {
    std::size_t line = 0;  // the line of the file the row starts on, from 1
    std::vector<std::string> fields;
};

// Reads every row of a CSV text (a UTF-8 byte order mark in front is passed over). Throws
// ToolError (exit status 1) naming the source and line of a broken row: a quoted field
// without its closing quote, or text after a closing quote.
std::vector<CsvRow> read_csv(std::string_view text, const std::string& source);

}  // namespace korvante::datatool
