// korvante-index check: every rule of the format, the searches, and the records of the data file.
#include <filesystem>
#include <optional>
#include <vector>

#include "command_arguments.h"
#include "data_check.h"
#include "index_analysis.h"
#include "index_image.h"
#include "sub_command.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

namespace fs = std::filesystem;
using namespace datafile;

constexpr std::size_t kFaultsShown = 100;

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

constexpr CommandForm kForms[] = {
    {"INDEXFILE [--data DATAFILE [--key COLUMN:LENGTH ...] [--where COLUMN=TEXT ...]]",
     "test every rule of the format (exit status 0 clean, 1 faults, 2 unreadable or no\n"
     "index)"},
};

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

}  // namespace

extern const SubCommand kCheckCommand{"check", kForms, check_command};

}  // namespace korvante::indextool
