#include "data_entries.h"

#include <algorithm>

#include "datafile/index_layout.h"
#include "index_image.h"
#include "key_text.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

namespace fs = std::filesystem;
using namespace datafile;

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

}  // namespace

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

}  // namespace korvante::indextool
