#pragma once
// The records of a data file through a layout, and a data file made of records as the
// run-time writes it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "field_values.h"
#include "layout.h"
#include "progress.h"

namespace korvante::datatool {

struct Record {
    const RecordKind* kind = nullptr;
    uint64_t number = 0;        // a sequential file's line, from 1; a random file's record, from 0
    std::vector<Value> values;  // one per field of the kind
};

// Reads every record of the file, each through its kind. Throws ToolError: exit status 1
// when the file is no data file or a record does not fit the layout (naming the record,
// its place in the file and the field), 2 when the file cannot be read. An empty slot of
// a random file (a block of zero bytes) is no record.
void read_records(const std::filesystem::path& path, const Layout& layout,
                  const indextool::ProgressOutput& progress,
                  const std::function<void(const Record&)>& take);

// One record to write: its characters, and for a random file the record number.
struct RecordText {
    uint64_t number = 0;
    std::vector<uint8_t> text;
};

// The bytes of a data file holding the records, in the order given, as the run-time's
// WRITE_RECORD leaves them: a sequential file each record followed by CR LF, blanks up to
// a multiple of 8 columns as TABs when the layout has tabs, the end mark after the last,
// whole blocks of 250 bytes; a random file one block per record number.
std::vector<uint8_t> data_file_bytes(const Layout& layout, const std::vector<RecordText>& records);

}  // namespace korvante::datatool
