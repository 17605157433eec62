#include "data_command.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "atomic_file.h"
#include "code_page.h"
#include "csv.h"
#include "json_lines.h"
#include "layout.h"
#include "layout_proposal.h"
#include "records.h"
#include "sqlite_output.h"
#include "tool_error.h"

namespace korvante::datatool {

namespace {

namespace fs = std::filesystem;
using indextool::kExitFaults;
using indextool::ToolError;

const char kToolHelp[] = R"(korvante-data: a KORVANTE application's data files out and back.

Usage: korvante-data COMMAND [ARGUMENTS]

Commands:
  export DATAFILE --layout LAYOUT [--format csv|jsonl|sqlite] [--out PATH]
      the records of a data file as rows, their fields as the layout gives them
  import FILE... --layout LAYOUT --out NEWDATAFILE
      the rows of CSV or JSON lines files into a new data file, as the application
      writes it
  layout DATAFILE MODULE|DIRECTORY...
      a starting layout for a data file, from the modules that read and write it

'korvante-data COMMAND --help' explains a command and its options. The layout file's
format is in tools/data/README.md.
)";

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

const char kImportHelp[] = R"(Usage: korvante-data import FILE... --layout LAYOUT --out NEWDATAFILE [options]

Writes a new data file from the rows of CSV or JSON lines files, each record as the application's
WRITE_RECORD writes it: CR LF after each, runs of blanks as TABs unless the layout has
tabs = false, the end mark after the last record, whole blocks of 250 bytes; a random file
with a block for each record number. Each file's first row names its columns: every field
of its kind, and optionally record. A file's kind is --kind, or the layout's only kind, or
the kind its file name names (line.csv: kind line). A JSON lines file (.jsonl, as export
writes it) says each row's kind in "kind" and needs every field as a member (null: no
value). The records go in the order of their record column; rows without one follow, in
their order.

A row that does not fit (a text too long for its field, a number that is none or has too
many digits or decimals, a date that is none, a character code page 437 has not or a record
cannot hold) and a CSV row that is broken stop the import with the file, line and field
(exit status 1); nothing is written then. The new file is written to a temporary file in
its directory and renamed into place only when it is whole.

'korvante-index rebuild INDEX --data NEWDATAFILE --key ...' then makes its indexes.

Options:
  --layout LAYOUT  the layout file (TOML)
  --out FILE       the data file to write; it must not exist
  --kind NAME      the kind of every file's rows
  --format FORMAT  csv or jsonl (default: jsonl for files named .jsonl or .json, else csv)
  --force          replace FILE if it exists, unless it has the name of the layout's
                   data file (the application's own, which import never replaces)
)";

const char kLayoutHelp[] = R"(Usage: korvante-data layout DATAFILE MODULE|DIRECTORY... [--out FILE]

Proposes a layout for the data file named DATAFILE (only its name counts, such as
CUSTOMER.DAT) from the modules (NAME.OLY, or every .OLY file of a directory) whose
READ_RECORD, WRITE_RECORD, REWRITE_RECORD and APPEND_RECORD statements and FIND_KEY read
parts name it: each variable becomes a field at its column with its length, numeric
variables numbers with their decimals, and each different run of fields a record kind.
The modules do not name their variables: name the kinds and fields, set the types (a
date, a number kept without its point) and check the proposal before use.

Exit status: 0 a proposal, 1 no statement names the file, 2 a module that cannot be read.

Options:
  --out FILE   write the proposal to FILE (it must not exist) instead of standard output
)";

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool help = false;

    std::optional<std::string> value(const std::string& name) const {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool flag(const std::string& name) const { return flags.count(name) != 0; }
};

Arguments parse_arguments(const std::string& command, std::span<const std::string> args,
                          std::initializer_list<const char*> with_value,
                          std::initializer_list<const char*> without_value) {
    Arguments a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            a.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            a.positional.push_back(arg);
            continue;
        }
        if (std::find_if(with_value.begin(), with_value.end(), [&](const char* o) { return arg == o; }) != with_value.end()) {
            if (i + 1 >= args.size()) throw ToolError(arg + " needs a value (korvante-data " + command + " --help)");
            if (a.values.count(arg)) throw ToolError(arg + " is given twice");
            a.values[arg] = args[++i];
        } else if (std::find_if(without_value.begin(), without_value.end(), [&](const char* o) { return arg == o; }) != without_value.end()) {
            a.flags.insert(arg);
        } else {
            throw ToolError("unknown option " + arg + " (korvante-data " + command + " --help)");
        }
    }
    return a;
}

std::string required(const Arguments& a, const std::string& option, const std::string& command) {
    const auto v = a.value(option);
    if (!v) throw ToolError(command + " needs " + option + " (korvante-data " + command + " --help)");
    return *v;
}

void refuse_existing(const fs::path& path, bool force) {
    std::error_code ec;
    if (!force && fs::exists(fs::symlink_status(path, ec)))
        throw ToolError(path.string() + " exists already; give --force to replace it");
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Export ------------------------------------------------------------------------------

void append_json_string(const std::string& text, std::string& out) {
    out += '"';
    for (unsigned char c : text) {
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

void write_text(const fs::path& path, const std::string& text) {
    indextool::write_file_atomically(
        path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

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

// Import ------------------------------------------------------------------------------

struct ImportRecord {
    std::optional<uint64_t> number;
    std::size_t order = 0;
    RecordText text;
};

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || fs::is_directory(path)) throw ToolError("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const RecordKind& kind_of_file(const Layout& layout, const fs::path& path, const Arguments& a) {
    if (const auto k = a.value("--kind")) {
        if (const RecordKind* kind = layout.kind_named(*k)) return *kind;
        throw ToolError("the layout has no kind '" + *k + "'");
    }
    if (layout.kinds.size() == 1) return layout.kinds.front();
    for (const RecordKind& k : layout.kinds)
        if (lower(k.name) == lower(path.stem().string())) return k;
    std::string kinds;
    for (const RecordKind& k : layout.kinds) kinds += (kinds.empty() ? "" : ", ") + k.name + ".csv";
    throw ToolError("which kind are the rows of " + path.string() + "? The layout has several: name the file after its kind (" + kinds + ") or give --kind");
}

// One record from a row: its number (empty when not given) and a value for each field.
ImportRecord make_record(const Layout& layout, const RecordKind& kind, const std::string& place,
                         const std::string& number_text, const std::vector<std::string>& values,
                         std::size_t order) {
    const bool random = layout.format == indextool::DataFormat::Random;
    ImportRecord rec;
    rec.order = order;
    if (!number_text.empty()) {
        uint64_t number = 0;
        const bool digits = number_text.size() <= 9 &&
                            std::all_of(number_text.begin(), number_text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) number = std::stoull(number_text);
        if (!digits || (!random && number == 0) || (random && number >= 65535))
            throw ToolError(place + ": record '" + number_text + "' is no record number (" +
                                (random ? "0 to 65534" : "a line number from 1") + ")", kExitFaults);
        rec.number = number;
    } else if (random) {
        throw ToolError(place + ": a record of a random file needs its number in record", kExitFaults);
    }
    std::vector<uint8_t>& text = rec.text.text;
    text.assign(kind.end(), ' ');
    if (kind.select_column)
        std::copy(kind.select_value.begin(), kind.select_value.end(), text.begin() + *kind.select_column - 1);
    for (std::size_t i = 0; i < kind.fields.size(); ++i) {
        const Field& f = kind.fields[i];
        std::vector<uint8_t> bytes;
        std::string why;
        if (!encode_field(f, values[i], bytes, why))
            throw ToolError(place + ": field '" + f.name + "' " + why, kExitFaults);
        std::copy(bytes.begin(), bytes.end(), text.begin() + f.column - 1);
    }
    if (layout.kind_of(text) != &kind)
        throw ToolError(place + ": the record would not read back as kind '" + kind.name + "'" +
                            (kind.select_column ? " (it needs \"" + utf8_of_cp437(std::span(reinterpret_cast<const uint8_t*>(kind.select_value.data()), kind.select_value.size())) +
                                                      "\" at column " + std::to_string(*kind.select_column) + ")"
                                                : ": another kind's select takes it"),
                        kExitFaults);
    return rec;
}

void import_csv(const Layout& layout, const fs::path& path, const RecordKind& kind,
                std::vector<ImportRecord>& into) {
    const std::string source = path.string();
    const std::vector<CsvRow> rows = read_csv(read_whole(path), source);
    if (rows.empty()) throw ToolError(source + ": no header row", kExitFaults);
    const CsvRow& header = rows.front();
    std::optional<std::size_t> record_column;
    std::vector<std::optional<std::size_t>> column_of(kind.fields.size());
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
        const std::string& name = header.fields[c];
        if (name == "record") {
            record_column = c;
            continue;
        }
        const auto f = std::find_if(kind.fields.begin(), kind.fields.end(), [&](const Field& x) { return x.name == name; });
        if (f == kind.fields.end())
            throw ToolError(source + ":" + std::to_string(header.line) + ": column " + std::to_string(c + 1) + " '" + name +
                                "' is no field of kind '" + kind.name + "'", kExitFaults);
        if (column_of[std::size_t(f - kind.fields.begin())])
            throw ToolError(source + ":" + std::to_string(header.line) + ": field '" + name + "' is named twice", kExitFaults);
        column_of[std::size_t(f - kind.fields.begin())] = c;
    }
    for (std::size_t i = 0; i < kind.fields.size(); ++i)
        if (!column_of[i])
            throw ToolError(source + ":" + std::to_string(header.line) + ": the header row has no column for field '" +
                                kind.fields[i].name + "' of kind '" + kind.name + "'", kExitFaults);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const CsvRow& row = rows[r];
        if (row.fields.size() == 1 && row.fields[0].empty() && header.fields.size() > 1) continue;  // a blank line
        const std::string place = source + ":" + std::to_string(row.line) + " (row " + std::to_string(r) + ")";
        if (row.fields.size() != header.fields.size())
            throw ToolError(place + ": the row has " + std::to_string(row.fields.size()) + " fields, the header row " +
                                std::to_string(header.fields.size()), kExitFaults);
        std::vector<std::string> values;
        for (const auto& c : column_of) values.push_back(row.fields[*c]);
        into.push_back(make_record(layout, kind, place, record_column ? row.fields[*record_column] : "",
                                   values, into.size()));
    }
}

void import_json_lines(const Layout& layout, const fs::path& path, const RecordKind* only,
                       std::vector<ImportRecord>& into) {
    const std::string source = path.string();
    for (const JsonRow& row : read_json_lines(read_whole(path), source)) {
        const std::string place = source + ":" + std::to_string(row.line);
        const RecordKind* kind = only;
        if (const JsonMember* k = row.find("kind"); k && k->value) {
            kind = layout.kind_named(*k->value);
            if (!kind) throw ToolError(place + ": the layout has no kind '" + *k->value + "'", kExitFaults);
            if (only && kind != only)
                throw ToolError(place + ": a row of kind '" + kind->name + "', not '" + only->name + "'", kExitFaults);
        }
        if (!kind && layout.kinds.size() == 1) kind = &layout.kinds.front();
        if (!kind) throw ToolError(place + ": the row does not say its \"kind\"", kExitFaults);
        for (const JsonMember& m : row.members)
            if (m.name != "kind" && m.name != "record" &&
                std::none_of(kind->fields.begin(), kind->fields.end(), [&](const Field& f) { return f.name == m.name; }))
                throw ToolError(place + ": '" + m.name + "' is no field of kind '" + kind->name + "'", kExitFaults);
        std::vector<std::string> values;
        for (const Field& f : kind->fields) {
            const JsonMember* m = row.find(f.name);
            if (!m) throw ToolError(place + ": the row has no '" + f.name + "' (kind '" + kind->name + "')", kExitFaults);
            values.push_back(m->value.value_or(""));
        }
        const JsonMember* number = row.find("record");
        into.push_back(make_record(layout, *kind, place, number && number->value ? *number->value : "",
                                   values, into.size()));
    }
}

int import_command(std::span<const std::string> args, std::ostream& out) {
    const Arguments a = parse_arguments("import", args, {"--layout", "--out", "--kind", "--format"}, {"--force"});
    if (a.help) {
        out << kImportHelp;
        return 0;
    }
    if (a.positional.empty()) throw ToolError("import needs a CSV file (korvante-data import --help)");
    const Layout layout = load_layout(required(a, "--layout", "import"));
    const fs::path target = required(a, "--out", "import");
    if (lower(target.filename().string()) == lower(layout.file_name) && fs::exists(target))
        throw ToolError(target.string() + " is the application's data file " + layout.file_name +
                        ": import writes a new file only (import into another folder, and put the "
                        "file in place while the application is not running)");
    refuse_existing(target, a.flag("--force"));
    const std::string format = a.value("--format").value_or("");
    if (!format.empty() && format != "csv" && format != "jsonl")
        throw ToolError("bad --format '" + format + "': csv or jsonl");
    std::vector<ImportRecord> records;
    for (const std::string& file : a.positional) {
        const bool json = format == "jsonl" ||
                          (format.empty() && (lower(fs::path(file).extension().string()) == ".jsonl" ||
                                              lower(fs::path(file).extension().string()) == ".json"));
        if (json) {
            const RecordKind* only = nullptr;
            if (const auto k = a.value("--kind")) only = &kind_of_file(layout, file, a);
            import_json_lines(layout, file, only, records);
        } else {
            import_csv(layout, file, kind_of_file(layout, file, a), records);
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const ImportRecord& x, const ImportRecord& y) {
        if (x.number.has_value() != y.number.has_value()) return x.number.has_value();
        return x.number && *x.number < *y.number;
    });
    std::vector<RecordText> texts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i && records[i].number && records[i].number == records[i - 1].number)
            throw ToolError("record " + std::to_string(*records[i].number) + " is given twice", kExitFaults);
        records[i].text.number = records[i].number.value_or(0);
        texts.push_back(std::move(records[i].text));
    }
    const std::vector<uint8_t> bytes = data_file_bytes(layout, texts);
    indextool::write_file_atomically(target, bytes);
    return 0;
}

// Layout ------------------------------------------------------------------------------

int layout_command(std::span<const std::string> args, std::ostream& out) {
    const Arguments a = parse_arguments("layout", args, {"--out"}, {});
    if (a.help) {
        out << kLayoutHelp;
        return 0;
    }
    if (a.positional.size() < 2)
        throw ToolError("layout needs the data file's name and the modules (korvante-data layout --help)");
    std::vector<fs::path> modules;
    for (std::size_t i = 1; i < a.positional.size(); ++i) {
        const fs::path p = a.positional[i];
        if (fs::is_directory(p)) {
            std::vector<fs::path> found;
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file() && lower(e.path().extension().string()) == ".oly") found.push_back(e.path());
            if (found.empty()) throw ToolError(p.string() + " holds no module (NAME.OLY)");
            std::sort(found.begin(), found.end());
            modules.insert(modules.end(), found.begin(), found.end());
        } else {
            modules.push_back(p);
        }
    }
    const std::string text = propose_layout(a.positional[0], modules);
    if (const auto target = a.value("--out")) {
        refuse_existing(*target, false);
        write_text(*target, text);
    } else {
        out << text;
    }
    return 0;
}

}  // namespace

int run_data_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const indextool::ProgressOutput& progress) {
    if (args.empty()) {
        err << kToolHelp;
        return indextool::kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << kToolHelp;
        return 0;
    }
    const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
    if (args[0] == "export") return export_command(rest, out, progress);
    if (args[0] == "import") return import_command(rest, out);
    if (args[0] == "layout") return layout_command(rest, out);
    throw ToolError("unknown command '" + args[0] + "' (korvante-data --help)");
}

}  // namespace korvante::datatool
