// korvante-index rebuild: the index written afresh from its own entries or from the data file.
#include <filesystem>
#include <optional>
#include <utility>

#include "atomic_file.h"
#include "command_arguments.h"
#include "data_entries.h"
#include "datafile/index_layout.h"
#include "index_analysis.h"
#include "index_builder.h"
#include "index_image.h"
#include "key_text.h"
#include "sub_command.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

namespace fs = std::filesystem;
using namespace datafile;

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

constexpr CommandForm kForms[] = {
    {"INDEXFILE [--data DATAFILE --key COLUMN:LENGTH ... [--where COLUMN=TEXT ...]]",
     "write the index afresh, without overflow blocks and deleted entries"},
};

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

}  // namespace

extern const SubCommand kRebuildCommand{"rebuild", kForms, rebuild_command};

}  // namespace korvante::indextool
