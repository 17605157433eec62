#include "export_command.h"

#include <algorithm>
#include <cstdio>

#include "command_arguments.h"
#include "csv.h"
#include "layout.h"
#include "records.h"
#include "sqlite_output.h"
#include "tool_error.h"

namespace korvante::datatool {

namespace {

namespace fs = std::filesystem;
using indextool::kExitFaults;
using indextool::ToolError;

const char kExportHelp[] = R"(Usage: korvante-data export DATAFILE --layout LAYOUT [options]

Reads every record of DATAFILE (a sequential text file or, when the layout says so, a
random file) as the run-time reads it, TABs standing for blanks up to the next multiple of
8 columns, and writes its fields as the layout gives them: text from code page 437 to
UTF-8 without trailing blanks, numbers as -1234.50 (their decimals as the layout says),
dates as YYYY-MM-DD, a blank number or date as no value. Each row starts with the column
record: a sequential file's line number (from 1), a random file's record number (from 0).
A record of a kind the layout does not have, a field that does not hold what its type
says, text outside every field, or a record shorter than its fields stop the export with
the record's place (exit status 1); nothing is written then.

Options:
  --layout LAYOUT   the layout file (TOML)
  --format FORMAT   csv (default): RFC 4180, UTF-8, a header row with the field names;
                    jsonl: a JSON object per line, with "kind" and "record";
                    sqlite: a database with a table for each kind (needs --out)
  --out PATH        where to write (default: standard output). CSV of a layout with
                    several kinds: PATH is a directory that gets KIND.csv for each kind
  --kind NAME       only the records of this kind
  --bom             start each CSV file with the UTF-8 byte order mark, by which some
                    spreadsheets know UTF-8
  --force           replace files that exist already (otherwise they are refused)

A progress bar is drawn on standard error while a large file is read on a terminal.
)";


void append_json_string(const std::string& text, std::string& out) {
    out += '"';
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

std::string json_lines(const std::vector<Record>& records) {
    std::string out;
    for (const Record& r : records) {
        out += "{\"kind\":";
        append_json_string(r.kind->name, out);
        out += ",\"record\":" + std::to_string(r.number);
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            const Field& f = r.kind->fields[i];
            out += ",\"" + f.name + "\":";
            if (!r.values[i]) out += "null";
            else if (f.type == FieldType::Number) out += *r.values[i];
            else append_json_string(*r.values[i], out);
        }
        out += "}\n";
    }
    return out;
}

std::string csv_of(const RecordKind& kind, const std::vector<Record>& records, bool bom) {
    std::string out = bom ? "\xEF\xBB\xBF" : "";
    std::vector<std::string> row{"record"};
    for (const Field& f : kind.fields) row.push_back(f.name);
    append_csv_row(row, out);
    for (const Record& r : records) {
        if (r.kind != &kind) continue;
        row.assign(1, std::to_string(r.number));
        for (const Value& v : r.values) row.push_back(v.value_or(""));
        append_csv_row(row, out);
    }
    return out;
}

}  // namespace

int export_command(std::span<const std::string> args, std::ostream& out,
                   const indextool::ProgressOutput& progress) {
    const Arguments a = parse_arguments("export", args, {"--layout", "--format", "--out", "--kind"}, {"--bom", "--force"});
    if (a.help) {
        out << kExportHelp;
        return 0;
    }
    if (a.positional.size() != 1) throw ToolError("export takes one data file (korvante-data export --help)");
    const std::string format = a.value("--format").value_or("csv");
    if (format != "csv" && format != "jsonl" && format != "sqlite")
        throw ToolError("bad --format '" + format + "': csv, jsonl or sqlite");
    const Layout layout = load_layout(required(a, "--layout", "export"));
    const RecordKind* only = nullptr;
    if (const auto k = a.value("--kind")) {
        only = layout.kind_named(*k);
        if (!only) throw ToolError("the layout has no kind '" + *k + "'");
    }
    const auto target = a.value("--out");
    const bool force = a.flag("--force");
    const bool csv_directory = format == "csv" && !only && layout.kinds.size() > 1;
    if (format == "sqlite" && !target) throw ToolError("an SQLite export needs --out FILE");
    if (csv_directory && !target)
        throw ToolError("the layout has " + std::to_string(layout.kinds.size()) +
                        " kinds: give --out DIRECTORY for a CSV file of each, or --kind NAME");
    if (target && !csv_directory) refuse_existing(*target, force);
    if (csv_directory)
        for (const RecordKind& k : layout.kinds) refuse_existing(fs::path(*target) / (k.name + ".csv"), force);

    std::vector<Record> records;
    read_records(a.positional[0], layout, progress, [&](const Record& r) {
        if (!only || r.kind == only) records.push_back(r);
    });

    if (format == "sqlite") {
        Layout chosen = layout;
        if (only) chosen.kinds = {*only};
        // The records name the layout's own kinds: map them onto the copy.
        for (Record& r : records) r.kind = &chosen.kinds[only ? 0 : std::size_t(r.kind - layout.kinds.data())];
        write_sqlite(*target, chosen, records, progress);
        return 0;
    }
    if (csv_directory) {
        fs::create_directories(*target);
        for (const RecordKind& k : layout.kinds)
            write_text(fs::path(*target) / (k.name + ".csv"), csv_of(k, records, a.flag("--bom")));
        return 0;
    }
    const std::string text = format == "jsonl" ? json_lines(records)
                                               : csv_of(only ? *only : layout.kinds.front(), records, a.flag("--bom"));
    if (target) write_text(*target, text);
    else out << text;
    return 0;
}

}  // namespace korvante::datatool
