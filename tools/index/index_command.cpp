#include "index_command.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "atomic_file.h"
#include "data_check.h"
#include "data_file.h"
#include "datafile/index_layout.h"
#include "index_analysis.h"
#include "index_builder.h"
#include "index_dump.h"
#include "index_image.h"
#include "key_text.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

namespace fs = std::filesystem;
using namespace datafile;

constexpr std::size_t kFaultsShown = 100;

const char kToolHelp[] = R"(korvante-index: create, check, dump and rebuild KORVANTE index files.

Usage: korvante-index COMMAND [ARGUMENTS]

Commands:
  create DATAFILE INDEXFILE --key COLUMN:LENGTH [--key ...] [--where COLUMN=TEXT ...]
      build an index with an entry for every record (or every selected record) of a data
      file
  create --empty --key-length N INDEXFILE
      build an index without keys, for an application's first run
  check INDEXFILE [--data DATAFILE [--key COLUMN:LENGTH ...] [--where COLUMN=TEXT ...]]
      test every rule of the format (exit status 0 clean, 1 faults, 2 unreadable or no
      index)
  dump INDEXFILE [--csv]
      show the header and every block with its entries
  rebuild INDEXFILE [--data DATAFILE --key COLUMN:LENGTH ... [--where COLUMN=TEXT ...]]
      write the index afresh, without overflow blocks and deleted entries

'korvante-index COMMAND --help' explains a command and its options.

Options:
  --help, -h   this text
  --version    the version
)";

const char kCreateHelp[] =
    R"(Usage: korvante-index create DATAFILE INDEXFILE --key COLUMN:LENGTH ... [options]
       korvante-index create --empty --key-length N INDEXFILE [options]

Builds INDEXFILE with one entry for every record of DATAFILE, in key order; entries with
equal keys keep the order of their records. A record's key is the text at the --key
fields, one after the other. COLUMN counts from 1 in the record as it is read, a TAB
standing for blanks up to the next multiple of 8 columns; a record too short for a field
gives blanks there. With --where only the records it selects have entries: an index that
covers one kind of record of a file of several kinds. The number of branch levels follows
from the number of keys.

Options:
  --key COLUMN:LENGTH  a key field; repeat it for a key of several fields (at most 124
                       bytes in all)
  --where COLUMN=TEXT  only records whose text at COLUMN (counted as for --key) is TEXT,
                       such as 1=I; repeat it for several conditions, all of which must
                       hold (at most 124 characters of TEXT in all); quote a TEXT with
                       blanks: --where '1= '
  --random             DATAFILE is a random file: one record of 250 bytes per block, record
                       n in block n + 1 (default: a sequential text file)
  --fill PERCENT       how much of each leaf block's entry area to fill now, 1 to 100
                       (default 80); the rest takes new keys without overflow blocks
  --data-slot N        the data file's path slot byte, 0 to 255, whose low seven bits name
                       a path slot from 0 to 22 (default 0); decimal, 0x.. or ..h
  --empty              an index without keys (give --key-length instead of DATAFILE)
  --key-length N       the key length of an empty index, 1 to 124
  --force              replace INDEXFILE if it exists
)";

const char kCheckHelp[] =
    R"(Usage: korvante-index check INDEXFILE
           [--data DATAFILE [--key COLUMN:LENGTH ...] [--where COLUMN=TEXT ...] [--random]]

Tests every rule of the index format: the header's limits; the branch blocks' key order,
their end marks and their high last entries; the leaf blocks and their overflow chains in
key order, in the order a walk takes them; area end marks, free slots and fill bytes; link
words without loops; no block named twice; the end entry and the free block as the last
block. Then it searches for every key in use, as the key statements do, and checks that
each search arrives at its key, and that no entry in use lies only in a block that no
search reaches (a block copied over the one that named it loses the entries behind it).

With --data, every entry in use must name the first byte of a record of DATAFILE, and the
header's data-end block must hold the data file's end mark. With --key as well (the fields
the index was made with), every record's key columns must hold its entry's key; without
it, keys are not compared with the records. With --where (COLUMN=TEXT, as for create),
the index covers the records it selects: every entry must name one of them, and each of
them must have an entry in use; without it, records without an entry are only counted.

Options:
  --data DATAFILE      compare the entries with the records of the data file
  --key COLUMN:LENGTH  a key field the index was made with (repeatable), as for create
  --random             DATAFILE is a random file
  --where COLUMN=TEXT  the index covers only the records with TEXT at COLUMN (repeatable)

Exit status: 0 no faults, 1 faults found, 2 bad arguments, a file that cannot be read, or
one that is no index (empty, or its header outside the limits of the format).
)";

const char kDumpHelp[] = R"(Usage: korvante-index dump INDEXFILE [--csv]

Shows the header fields and then every block in file order with its role (branch with its
level, leaf, overflow block of a leaf, free block) and its entries: keys, child blocks,
and the record each leaf entry names (block and position in the data file). Keys are shown
in double quotes, bytes outside printable ASCII as \xHH.

Options:
  --csv   one line per header field, block and entry, with the columns
          block,role,level,byte,kind,value,key,key_hex,path_slot,record_block,
          record_position,child,link
)";

const char kRebuildHelp[] =
    R"(Usage: korvante-index rebuild INDEXFILE [--fill PERCENT] [--data-slot N]
       korvante-index rebuild INDEXFILE --data DATAFILE --key COLUMN:LENGTH ... [options]

Writes INDEXFILE afresh, with its entries in use in key order, no overflow blocks and no
deleted entries, the leaf blocks filled to --fill again. Without --data the entries come
from the index itself, which must pass 'check'; with --data they come from the records of
DATAFILE (those --where selects) as 'create' takes them, and the key fields must make keys
of the index's key length. The header's path slot bytes for the data file and byte 7 are
kept; a path slot byte that names no slot is damaged and is not kept: give --data-slot.

The new index is written to a new file in the same directory, flushed to the disk and only
then renamed into place, so INDEXFILE is never left half-written.

Options:
  --data DATAFILE      take the entries from the data file's records
  --key COLUMN:LENGTH  a key field (repeatable), as for create
  --where COLUMN=TEXT  only the records whose text at COLUMN is TEXT (repeatable), as for
                       create
  --data-slot N        the data file's path slot byte for the header (bytes 6 and 10) and,
                       with --data, for every entry, instead of the header's (0 to 255,
                       naming a path slot from 0 to 22 with its low seven bits)
  --random             DATAFILE is a random file
  --fill PERCENT       how much of each leaf block's entry area to fill, 1 to 100 (default 80)
)";

// The command line of one command: its positional arguments and its options.
class Arguments {
public:
    struct Option {
        const char* name;
        bool takes_value;
    };

    Arguments(std::span<const std::string> args, std::initializer_list<Option> options) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::string arg = args[i];
            if (arg == "--help" || arg == "-h") {
                help_ = true;
                continue;
            }
            if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
                positional_.push_back(arg);
                continue;
            }
            std::optional<std::string> value;
            if (auto eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
            }
            auto known = std::find_if(options.begin(), options.end(),
                                      [&](const Option& o) { return arg == o.name; });
            if (known == options.end()) throw ToolError("unknown option " + arg);
            if (known->takes_value && !value) {
                if (i + 1 >= args.size()) throw ToolError("option " + arg + " needs a value");
                value = args[++i];
            }
            if (!known->takes_value && value) throw ToolError("option " + arg + " takes no value");
            values_[arg].push_back(value.value_or(""));
        }
    }

    bool help() const { return help_; }
    const std::vector<std::string>& positional() const { return positional_; }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    std::vector<std::string> all(const std::string& name) const {
        auto it = values_.find(name);
        return it == values_.end() ? std::vector<std::string>{} : it->second;
    }
    std::optional<std::string> one(const std::string& name) const {
        auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        if (it->second.size() > 1) throw ToolError("option " + name + " given more than once");
        return it->second.front();
    }
    void expect_positional(std::size_t count, const char* what) const {
        if (positional_.size() < count) throw ToolError(std::string("missing ") + what);
        if (positional_.size() > count)
            throw ToolError("unexpected argument '" + positional_[count] + "'");
    }

private:
    bool help_ = false;
    std::vector<std::string> positional_;
    std::map<std::string, std::vector<std::string>> values_;
};

// A number in decimal, or in hexadecimal as 0x.. or ..h, within [low, high].
unsigned parse_number(const std::string& text, const char* option, unsigned low, unsigned high) {
    std::string digits = text;
    int base = 10;
    if (digits.size() > 2 && (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0)) {
        digits = digits.substr(2);
        base = 16;
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        digits.pop_back();
        base = 16;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value < low || value > high)
        throw ToolError(std::string("bad value '") + text + "' for " + option +
                        ": expected a number from " + std::to_string(low) + " to " +
                        std::to_string(high));
    return value;
}

int fill_option(const Arguments& args) {
    auto fill = args.one("--fill");
    return fill ? int(parse_number(*fill, "--fill", 1, 100)) : kDefaultFillPercent;
}

uint8_t slot_option(const Arguments& args) {
    auto text = args.one("--data-slot");
    if (!text) return 0;
    unsigned slot = parse_number(*text, "--data-slot", 0, 255);
    if ((slot & index_limits::kPathSlotMask) >= index_limits::kPathSlots)
        throw ToolError("bad value '" + *text + "' for --data-slot: its low seven bits name slot " +
                        std::to_string(slot & index_limits::kPathSlotMask) +
                        "; there are slots 0 to 22");
    return uint8_t(slot);
}

RecordSelection selection_option(const Arguments& args) {
    return RecordSelection::parse(args.all("--where"));
}

DataFormat format_option(const Arguments& args) {
    return args.has("--random") ? DataFormat::Random : DataFormat::Sequential;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::exists(a, error) && fs::exists(b, error) && fs::equivalent(a, b, error);
}

// The entries for a data file's records; a key that cannot stand in an index stops it.
EntryList entries_from_data(const DataScan& data, uint8_t slot, const fs::path& path) {
    if (data.beyond_block_numbers)
        throw ToolError(path.string() +
                            " is larger than index entries can address: it has "
                            "records beyond block 65535 (16383750 bytes)",
                        kExitFaults);
    EntryList entries(data.key_length);
    entries.reserve(data.record_count());
    for (std::size_t i = 0; i < data.record_count(); ++i) {
        auto key = data.key(i);
        uint64_t offset = data.starts[i];
        if (!key_can_start_with(key[0]))
            throw ToolError(path.string() + ": the record at block " +
                                std::to_string(block_of(offset)) + " position " +
                                std::to_string(position_of(offset)) + " (" +
                                (data.records_read == data.record_count() ? "record "
                                                                          : "selected record ") +
                                std::to_string(i + 1) + ") has the key " + key_text(key) +
                                ", which begins with " + byte_text(key[0]) +
                                "; index keys cannot begin with FDh, FEh or FFh",
                            kExitFaults);
        entries.add(key, EntryPlace{slot, uint16_t(block_of(offset)), position_of(offset)});
    }
    return entries;
}

// The data-file block that holds the end mark, where appending a record starts looking.
uint16_t data_end_of(const DataScan& data, const fs::path& path, std::ostream& err) {
    if (data.format == DataFormat::Sequential && data.end_mark)
        return uint16_t(block_of(*data.end_mark));
    if (data.format == DataFormat::Sequential)
        err << "warning: " << path.string()
            << " has no end mark (Ctrl-Z); appending a record to it will fail until it has one\n";
    return uint16_t(std::clamp<uint32_t>(data.block_count(), 1, kMaxBlocks));
}

// The entries for the records of DATAFILE with the key columns, and the header's data-end
// block for them (settings.data_end).
EntryList read_data_entries(const fs::path& data_path, const fs::path& index_path,
                            const KeyColumns& key, const Arguments& args, BuildSettings& settings,
                            std::ostream& err, const ProgressOutput& progress) {
    if (same_file(data_path, index_path))
        throw ToolError("DATAFILE and INDEXFILE are the same file: " + index_path.string());
    DataScan data = scan_data_file(data_path, format_option(args), &key, progress,
                                   selection_option(args));
    EntryList entries = entries_from_data(data, settings.data_slot, data_path);
    settings.data_end = data_end_of(data, data_path, err);
    return entries;
}

std::string levels_text(const BuiltIndex& built) {
    if (built.levels == 0) return "no branch level";
    return std::to_string(built.levels) + (built.levels == 1 ? " branch level" : " branch levels");
}

int create_command(std::span<const std::string> argv, std::ostream& out, std::ostream& err,
                   const ProgressOutput& progress) {
    Arguments args(argv, {{"--key", true},
                          {"--where", true},
                          {"--random", false},
                          {"--fill", true},
                          {"--data-slot", true},
                          {"--empty", false},
                          {"--key-length", true},
                          {"--force", false}});
    if (args.help()) {
        out << kCreateHelp;
        return kExitClean;
    }
    BuildSettings settings;
    settings.fill_percent = fill_option(args);
    settings.data_slot = settings.open_data_slot = slot_option(args);

    const bool empty = args.has("--empty");
    std::optional<std::string> key_length = args.one("--key-length");
    if (empty && (args.has("--key") || args.has("--random") || args.has("--where")))
        throw ToolError("--empty makes an index without keys: give --key-length, not --key, "
                        "--where or --random");
    if (empty && !key_length) throw ToolError("--empty needs --key-length N");
    if (!empty && key_length)
        throw ToolError("--key-length is for --empty; the --key fields give the key length");
    args.expect_positional(empty ? 1 : 2, empty ? "INDEXFILE" : "DATAFILE and INDEXFILE");
    const fs::path index_path = args.positional().back();
    if (fs::exists(index_path) && !args.has("--force"))
        throw ToolError(index_path.string() + " exists; give --force to replace it");

    std::optional<EntryList> entries;
    std::string source;
    if (empty) {
        entries.emplace(
            uint8_t(parse_number(*key_length, "--key-length", index_limits::kMinKeyLength,
                                 index_limits::kMaxKeyLength)));
        source = "no keys";
    } else {
        const fs::path data_path = args.positional()[0];
        KeyColumns key = KeyColumns::parse(args.all("--key"));
        entries.emplace(
            read_data_entries(data_path, index_path, key, args, settings, err, progress));
        source = std::to_string(entries->size()) + " keys of " + std::to_string(key.key_length()) +
                 " bytes (columns " + key.describe() + ")";
        if (args.has("--where"))
            source += " of the records with " + selection_option(args).describe();
    }
    BuiltIndex built = build_index(*entries, settings, progress);
    write_file_atomically(index_path, built.bytes);
    out << "created " << index_path.string() << ": " << source << ", " << levels_text(built) << ", "
        << built.leaf_blocks << (built.leaf_blocks == 1 ? " leaf block, " : " leaf blocks, ")
        << built.blocks << " blocks\n";
    if (built.without_branches)
        out << "note: keys of " << int(entries->key_length())
            << " bytes leave no room for two entries in a branch block; searches run along the "
               "leaf blocks in order\n";
    return kExitClean;
}

void print_findings(const char* kind, const std::vector<std::string>& findings, std::ostream& out,
                    std::size_t& shown) {
    for (const std::string& text : findings) {
        if (shown++ >= kFaultsShown) continue;
        out << kind << ": " << text << "\n";
    }
}

int check_command(std::span<const std::string> argv, std::ostream& out, std::ostream&,
                  const ProgressOutput& progress) {
    Arguments args(argv,
                   {{"--data", true}, {"--key", true}, {"--where", true}, {"--random", false}});
    if (args.help()) {
        out << kCheckHelp;
        return kExitClean;
    }
    args.expect_positional(1, "INDEXFILE");
    fs::path index_path = args.positional()[0];
    auto data_path = args.one("--data");
    if (!data_path && (args.has("--key") || args.has("--random") || args.has("--where")))
        throw ToolError(
            "--key, --where and --random describe the data file: give --data DATAFILE too");
    const RecordSelection selection = selection_option(args);
    std::optional<KeyColumns> key;
    if (args.has("--key")) key = KeyColumns::parse(args.all("--key"));

    IndexImage image = load_index_image(index_path);
    IndexAnalysis analysis = analyse_index(image, progress);
    std::string name = index_path.string();
    // A file that is no index has no rules of the format to break.
    if (!analysis.has_header) throw ToolError(name + " is no index: the file is empty");
    if (!analysis.structure_known())
        throw ToolError(name + ": no index, or its header is damaged: header " +
                        header_fault_text(analysis.header_fault, analysis.area_size,
                                          analysis.key_length, analysis.entry_length));
    out << name << ": " << image.block_count() << " blocks, " << int(analysis.levels)
        << (analysis.levels == 1 ? " branch level" : " branch levels") << ", keys of "
        << int(analysis.key_length) << " bytes\n"
        << "  " << analysis.in_use << " entries in use, " << analysis.deleted << " deleted, "
        << analysis.free_slots << " free slots, " << analysis.overflow_blocks
        << " overflow blocks\n";

    if (data_path) {
        if (key && key->key_length() != analysis.key_length)
            throw ToolError("the --key fields make keys of " + std::to_string(key->key_length()) +
                            " bytes, but " + name + " holds keys of " +
                            std::to_string(analysis.key_length));
        DataScan data = scan_data_file(*data_path, format_option(args), key ? &*key : nullptr,
                                       progress, selection);
        check_against_data(image, analysis, data, key.has_value(), !selection.empty());
        out << "  compared with " << *data_path << ": " << data.records_read << " records";
        if (!selection.empty())
            out << ", " << data.record_count() << " of them with " << selection.describe();
        out << (key ? ", key columns " + key->describe() + "\n"
                    : "; keys not compared with the records (give --key to compare them)\n");
    }

    std::size_t shown = 0;
    print_findings("fault", analysis.faults, out, shown);
    print_findings("note", analysis.notes, out, shown);
    if (shown > kFaultsShown) out << "... " << shown - kFaultsShown << " more not shown\n";
    std::size_t faults = analysis.faults.size();
    if (faults == 0) {
        out << name << ": no faults\n";
        return kExitClean;
    }
    if (analysis.entries_sound())
        out << "note: the entries themselves are sound; 'korvante-index rebuild " << name
            << (analysis.header_slot_faults ? " --data-slot N" : "") << "' mends the index\n";
    out << name << ": " << faults << (faults == 1 ? " fault\n" : " faults\n");
    return kExitFaults;
}

int dump_command(std::span<const std::string> argv, std::ostream& out, std::ostream& err,
                 const ProgressOutput& progress) {
    Arguments args(argv, {{"--csv", false}});
    if (args.help()) {
        out << kDumpHelp;
        return kExitClean;
    }
    args.expect_positional(1, "INDEXFILE");
    fs::path index_path = args.positional()[0];
    IndexImage image = load_index_image(index_path);
    IndexAnalysis analysis = analyse_index(image, progress);
    if (!analysis.has_header)
        throw ToolError(index_path.string() + " is not an index: the file is empty", kExitFaults);
    dump_index(image, analysis, args.has("--csv") ? DumpFormat::Csv : DumpFormat::Text, out,
               progress);
    if (!analysis.structure_known()) {
        err << index_path.string() << ": blocks not shown: the header is outside the limits of "
            << "the format ("
            << header_fault_text(analysis.header_fault, analysis.area_size, analysis.key_length,
                                 analysis.entry_length)
            << ")\n";
        return kExitFaults;
    }
    return kExitClean;
}

int rebuild_command(std::span<const std::string> argv, std::ostream& out, std::ostream& err,
                    const ProgressOutput& progress) {
    Arguments args(argv, {{"--data", true},
                          {"--key", true},
                          {"--where", true},
                          {"--random", false},
                          {"--fill", true},
                          {"--data-slot", true}});
    if (args.help()) {
        out << kRebuildHelp;
        return kExitClean;
    }
    args.expect_positional(1, "INDEXFILE");
    fs::path index_path = args.positional()[0];
    auto data_path = args.one("--data");
    if (data_path.has_value() != args.has("--key"))
        throw ToolError("a rebuild from the data file needs both --data DATAFILE and --key");
    if (!data_path && (args.has("--random") || args.has("--where")))
        throw ToolError("--where and --random describe the data file: give --data DATAFILE too");
    int fill = fill_option(args);
    const bool slot_given = args.has("--data-slot");
    const uint8_t given_slot = slot_given ? slot_option(args) : 0;

    IndexImage image = load_index_image(index_path);
    IndexAnalysis analysis = analyse_index(image, progress);
    std::string name = index_path.string();
    if (!analysis.structure_known())
        throw ToolError(name + " cannot be rebuilt: " +
                            (analysis.faults.empty() ? "it is no index" : analysis.faults.front()) +
                            "; make it anew with 'create --force'",
                        kExitFaults);

    // The header's path slot bytes for the data file are kept, unless --data-slot gives
    // them; one that names no slot cannot be kept.
    if (!slot_given) {
        for (const auto& [byte, value] : {std::pair{index_header::kDataSlot, analysis.data_slot},
                                          std::pair{index_header::kOpenDataSlot,
                                                    analysis.open_data_slot}}) {
            if ((value & index_limits::kPathSlotMask) < index_limits::kPathSlots) continue;
            throw ToolError(name + ": header byte " + std::to_string(byte) +
                                " is damaged: the data file's path slot byte " + byte_text(value) +
                                " names slot " +
                                std::to_string(value & index_limits::kPathSlotMask) +
                                ", and there are slots 0 to 22; give --data-slot N, the path "
                                "slot byte through which the application opens the data file",
                            kExitFaults);
        }
    }
    BuildSettings settings;
    settings.fill_percent = fill;
    settings.data_end = analysis.data_end;
    settings.data_slot = slot_given ? given_slot : analysis.data_slot;
    settings.header_byte7 = analysis.header_byte7;
    settings.open_data_slot = slot_given ? given_slot : analysis.open_data_slot;

    std::optional<EntryList> entries;
    if (data_path) {
        KeyColumns key = KeyColumns::parse(args.all("--key"));
        if (key.key_length() != analysis.key_length)
            throw ToolError("the --key fields make keys of " + std::to_string(key.key_length()) +
                            " bytes, but " + name + " holds keys of " +
                            std::to_string(analysis.key_length) +
                            "; an index for another key is made with 'create'");
        entries.emplace(
            read_data_entries(*data_path, index_path, key, args, settings, err, progress));
    } else {
        if (!analysis.entries_sound())
            throw ToolError(name + " has " + std::to_string(analysis.faults.size()) +
                                " faults (see 'korvante-index check'), so its entries cannot be "
                                "trusted; rebuild it from its data file with --data and --key",
                            kExitFaults);
        entries.emplace(analysis.key_length);
        entries->reserve(analysis.in_use);
        for (const EntryRef& ref : analysis.walk) {
            LeafEntry entry(image.view(ref.block), ref.offset, analysis.key_length);
            if (entry.deleted()) continue;
            entries->add(entry_key(image, ref, analysis.key_length),
                         EntryPlace{entry.path_slot(), entry.block(), entry.position()});
        }
    }
    BuiltIndex built = build_index(*entries, settings, progress);
    write_file_atomically(index_path, built.bytes);
    out << "rebuilt " << name << ": " << entries->size() << " entries, " << levels_text(built)
        << ", " << built.blocks << " blocks (before: " << image.block_count() << " blocks, "
        << analysis.overflow_blocks << " overflow blocks, " << analysis.deleted
        << " deleted entries)\n";
    return kExitClean;
}

using Command = int (*)(std::span<const std::string>, std::ostream&, std::ostream&,
                        const ProgressOutput&);

struct CommandRow {
    const char* name;
    Command run;
};

constexpr CommandRow kCommands[] = {
    {"create", create_command},
    {"check", check_command},
    {"dump", dump_command},
    {"rebuild", rebuild_command},
};

}  // namespace

int run_index_tool(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                   const ProgressOutput& progress) {
    if (args.empty()) {
        err << kToolHelp;
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << kToolHelp;
        return kExitClean;
    }
    if (args[0] == "--version") {
        out << "korvante-index " << KORVANTE_VERSION << "\n";
        return kExitClean;
    }
    for (const CommandRow& command : kCommands) {
        if (args[0] != command.name) continue;
        try {
            return command.run(args.subspan(1), out, err, progress);
        } catch (const ToolError& error) {
            err << "korvante-index " << command.name << ": " << error.what() << "\n";
            return error.exit_status();
        }
    }
    err << "korvante-index: unknown command '" << args[0] << "'\n\n" << kToolHelp;
    return kExitUsage;
}

}  // namespace korvante::indextool
