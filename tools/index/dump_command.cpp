// korvante-index dump: the header and every block with its entries, as text or CSV.
#include <filesystem>

#include "command_arguments.h"
#include "index_analysis.h"
#include "index_dump.h"
#include "index_image.h"
#include "sub_command.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

namespace fs = std::filesystem;
using namespace datafile;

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

constexpr CommandForm kForms[] = {
    {"INDEXFILE [--csv]", "show the header and every block with its entries"},
};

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

}  // namespace

extern const SubCommand kDumpCommand{"dump", kForms, dump_command};

}  // namespace korvante::indextool
