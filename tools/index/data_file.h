#pragma once
// Reading a data file for its records and their keys. A sequential file is a stream of
// lines through its 250-byte blocks: a record runs to its line feed, CR is dropped, a TAB
// stands for blanks up to the next column that is a multiple of 8, and the text ends at
// the first Ctrl-Z. A random file holds one record per block, ended early by a line feed
// or a Ctrl-Z. The file is read in large pieces, never whole.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "datafile/index_layout.h"
#include "progress.h"

namespace korvante::indextool {

// The key of a record: the text at some columns, one after the other.
struct KeyField {
    uint32_t column;  // first column, counted from 1, after TAB expansion
    uint32_t length;
};

class RecordSelection;

class KeyColumns {
public:
    // From --key values COLUMN:LENGTH. Throws ToolError naming the value at fault.
    static KeyColumns parse(const std::vector<std::string>& values);
    // The fields of `key` (if any), then one for each condition of the selection: what a
    // scan reads of every record to take its key and to test whether it is selected.
    static KeyColumns with_selection(const KeyColumns* key, const RecordSelection& selection);

    const std::vector<KeyField>& fields() const { return fields_; }
    uint8_t key_length() const { return key_length_; }
    uint32_t end_column() const { return end_column_; }  // first column (from 0) after every field
    std::string describe() const;                        // 1:10 20:4

private:
    std::vector<KeyField> fields_;
    uint8_t key_length_ = 0;
    uint32_t end_column_ = 0;
};

// The records an index covers, when it covers only some: those whose text at each given
// column (counted as for key fields, a record too short giving blanks) is the given text.
// An index of one kind of record in a file of several kinds is made and checked with it.
struct RecordCondition {
    uint32_t column;  // counted from 1
    std::string text;
};

class RecordSelection {
public:
    // From --where values COLUMN=TEXT. Throws ToolError naming the value at fault.
    static RecordSelection parse(const std::vector<std::string>& values);

    bool empty() const { return conditions_.empty(); }
    const std::vector<RecordCondition>& conditions() const { return conditions_; }
    std::string describe() const;  // 1=I 9='A B'

private:
    std::vector<RecordCondition> conditions_;
};

enum class DataFormat { Sequential, Random };

// Where records lie and, when key columns were given, what their keys are.
struct DataScan {
    DataFormat format = DataFormat::Sequential;
    uint64_t file_size = 0;
    uint8_t key_length = 0;             // 0: keys were not taken
    std::vector<uint64_t> starts;       // file offset of each record's first byte, ascending
    std::vector<uint8_t> keys;          // key_length bytes per record
    std::optional<uint64_t> end_mark;   // offset of the first Ctrl-Z (sequential files)
    bool beyond_block_numbers = false;  // records past block 65535 were left out
    std::size_t records_read = 0;       // records of the file, selected or not

    std::size_t record_count() const { return starts.size(); }
    std::span<const uint8_t> key(std::size_t i) const {
        return {keys.data() + i * key_length, key_length};
    }
    uint32_t block_count() const;
};

constexpr uint64_t block_of(uint64_t offset) { return offset / datafile::kIndexBlockSize + 1; }
constexpr uint8_t position_of(uint64_t offset) {
    return uint8_t(offset % datafile::kIndexBlockSize);
}

// Receives each record's text as the run-time reads it (CR dropped, TABs expanded) with the
// file offset of its first byte, in file order (every record, selected or not).
using RecordVisitor = std::function<void(uint64_t start, std::span<const uint8_t> text)>;

// Reads the file's records, only those of the selection when it has conditions, handing
// each to visit when one is given. Throws ToolError (exit status 2) when it cannot be read.
DataScan scan_data_file(const std::filesystem::path& path, DataFormat format, const KeyColumns* key,
                        const ProgressOutput& progress, const RecordSelection& selection = {},
                        const RecordVisitor& visit = {});

}  // namespace korvante::indextool
