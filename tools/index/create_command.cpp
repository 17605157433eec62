// korvante-index create: a new index from the records of a data file, or one without keys.
#include <filesystem>
#include <optional>

#include "atomic_file.h"
#include "command_arguments.h"
#include "data_entries.h"
#include "datafile/index_layout.h"
#include "index_builder.h"
#include "sub_command.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

namespace fs = std::filesystem;
using namespace datafile;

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

constexpr CommandForm kForms[] = {
    {"DATAFILE INDEXFILE --key COLUMN:LENGTH [--key ...] [--where COLUMN=TEXT ...]",
     "build an index with an entry for every record (or every selected record) of a data\n"
     "file"},
    {"--empty --key-length N INDEXFILE",
     "build an index without keys, for an application's first run"},
};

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

}  // namespace

extern const SubCommand kCreateCommand{"create", kForms, create_command};

}  // namespace korvante::indextool
