#include "import_command.h"

#include <algorithm>

#include "atomic_file.h"
#include "code_page.h"
#include "command_arguments.h"
#include "csv.h"
#include "json_lines.h"
#include "layout.h"
#include "records.h"
#include "tool_error.h"

namespace korvante::datatool {

namespace {

namespace fs = std::filesystem;
using indextool::kExitFaults;
using indextool::ToolError;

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


struct ImportRecord {
    std::optional<uint64_t> number;
    std::size_t order = 0;
    RecordText text;
};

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

}  // namespace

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

}  // namespace korvante::datatool
