#include "data_check.h"

#include <algorithm>
#include <cstring>

#include "key_text.h"

namespace korvante::indextool {

using namespace datafile;

namespace {

constexpr std::size_t kExamples = 5;

// Findings of one kind are summed up after a few examples, so that a data file that does
// not belong to the index gives a short report.
class FindingGroup {
public:
    explicit FindingGroup(std::string summary) : summary_(std::move(summary)) {}
    void add(std::string example) {
        // Every finding is counted, but the texts of the first five are kept: 12 findings give
        // five examples and "(and 7 more)".
        if (count_++ < kExamples) examples_.push_back(std::move(example));
    }
    void report(std::vector<std::string>& out) const {
        if (!count_) return;
        std::string text = std::to_string(count_) + " " + summary_;
        for (const std::string& e : examples_) text += "\n    " + e;
        if (count_ > examples_.size())
            text += "\n    (and " + std::to_string(count_ - examples_.size()) + " more)";
        out.push_back(text);
    }

private:
    std::string summary_;
    std::vector<std::string> examples_;
    std::size_t count_ = 0;
};

std::string place_text(uint64_t offset) {
    return "block " + std::to_string(block_of(offset)) + " position " +
           std::to_string(position_of(offset));
}

void check_data_end(IndexAnalysis& a, const DataScan& data) {
    if (data.format != DataFormat::Sequential) return;
    if (!data.end_mark) {
        a.notes.push_back(
            "the data file has no end mark (Ctrl-Z): appending a record to it "
            "fails, and so does reading past its last block");
        return;
    }
    uint64_t mark_block = block_of(*data.end_mark);
    // With the mark in block 7, an end block of 9 is a fault, 5 gives a note, and 7 or 0 gives
    // nothing.
    if (a.data_end > mark_block)
        a.faults.push_back("header bytes 4-5: the data file's end block is " +
                           std::to_string(a.data_end) + ", but its end mark lies in block " +
                           std::to_string(mark_block) +
                           "; appending a record searches from block " +
                           std::to_string(a.data_end) + " and never finds the mark");
    else if (a.data_end < mark_block && a.data_end != 0)
        a.notes.push_back("header bytes 4-5 name data block " + std::to_string(a.data_end) +
                          "; the end mark has moved on to block " + std::to_string(mark_block) +
                          " (the next append finds it and updates the header)");
}

}  // namespace

void check_against_data(const IndexImage& image, IndexAnalysis& a, const DataScan& data,
                        bool compare_keys, bool selected) {
    check_data_end(a, data);
    if (data.beyond_block_numbers)
        a.notes.push_back(
            "the data file runs past block 65535; its records there cannot have "
            "entries and were not compared");

    FindingGroup missing("entries in use name no record of the data file:");
    FindingGroup wrong_key("entries in use hold another key than their record's key columns:");
    std::vector<uint8_t> named(data.record_count(), 0);
    for (const EntryRef& ref : a.walk) {
        LeafEntry entry(image.view(ref.block), ref.offset, a.key_length);
        if (entry.deleted()) continue;
        auto key = entry_key(image, ref, a.key_length);
        uint64_t offset = uint64_t(entry.block() - 1) * kIndexBlockSize + entry.position();
        std::string at = "block " + std::to_string(ref.block) + " byte " +
                         std::to_string(ref.offset) + ", key " + key_text(key) + ": ";
        if (entry.block() == 0) continue;  // reported with the structure
        auto it = std::lower_bound(data.starts.begin(), data.starts.end(), offset);
        if (it == data.starts.end() || *it != offset) {
            std::string why;
            uint64_t text_end = data.end_mark ? *data.end_mark : data.file_size;
            if (offset >= text_end || it == data.starts.begin())
                why = " is past the end of the data file's text";
            else
                why = " lies inside the record that begins at " + place_text(*(it - 1));
            missing.add(at + place_text(offset) + why);
            continue;
        }
        std::size_t record = std::size_t(it - data.starts.begin());
        named[record] = 1;
        if (compare_keys && std::memcmp(key.data(), data.key(record).data(), key.size()) != 0)
            wrong_key.add(at + "the record at " + place_text(offset) + " holds " +
                          key_text(data.key(record)));
    }
    missing.report(a.faults);
    wrong_key.report(a.faults);

    auto without = std::count(named.begin(), named.end(), 0);
    if (without && selected) {
        FindingGroup unfound("of the " + std::to_string(data.record_count()) +
                             " records the index covers have no entry in use: no search finds "
                             "them");
        for (std::size_t i = 0; i < named.size(); ++i) {
            if (named[i]) continue;
            std::string example = "the record at " + place_text(data.starts[i]);
            if (compare_keys) example += ", key " + key_text(data.key(i));
            unfound.add(example);
        }
        unfound.report(a.faults);
    } else if (without) {
        a.notes.push_back(std::to_string(without) + " of the data file's " +
                          std::to_string(data.record_count()) +
                          " records have no entry in use in the index");
    }
}

}  // namespace korvante::indextool
