#pragma once
// Helpers for the index tool's tests: running a command line, a small index written byte
// by byte, and data files with records whose keys and places the test knows.

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_command.h"
#include "support/temp_dir.h"

namespace korvante::indextool::testing {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

inline ToolRun run_tool(std::vector<std::string> args) {
    std::ostringstream out, err;
    ProgressOutput quiet;
    int status = run_index_tool(args, out, err, quiet);
    return {status, out.str(), err.str()};
}

// An index file's bytes, written block by block at literal offsets, so that the tool is
// tested against the format as it stands on disk rather than against its own declarations.
class HandIndex {
public:
    explicit HandIndex(uint32_t blocks) : bytes_(blocks * 250, 0) {}

    void put(uint32_t block, uint32_t offset, std::vector<uint8_t> values) {
        for (std::size_t i = 0; i < values.size(); ++i)
            bytes_.at((block - 1) * 250 + offset + i) = values[i];
    }
    void put_text(uint32_t block, uint32_t offset, const std::string& text) {
        put(block, offset, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void fill(uint32_t block, uint32_t from, uint32_t to, uint8_t value) {
        for (uint32_t i = from; i < to; ++i) bytes_.at((block - 1) * 250 + i) = value;
    }
    uint8_t& at(uint32_t block, uint32_t offset) { return bytes_.at((block - 1) * 250 + offset); }
    std::vector<uint8_t>& bytes() { return bytes_; }

    void write(const std::filesystem::path& path) const {
        korvante::testing::write_file(path, std::string(bytes_.begin(), bytes_.end()));
    }

private:
    std::vector<uint8_t> bytes_;
};

// Keys of two bytes, entries of six, leaf areas of three slots:
//   block 1  header: one branch level, free block 6
//   block 2  root:   "BB" -> 3, FFFF -> 4
//   block 3  leaf:   AA, AB (deleted), BA; link word 5
//   block 4  leaf:   CC, the end entry, a free slot
//   block 5  overflow of block 3: BB, two free slots
//   block 6  the free block
// Its records lie in kHandData: "AAx", "ABx", "BAx", "BBx", "CCx" at positions 0, 5, 10,
// 15 and 20 of data block 1.
inline const std::string kHandData = "AAx\r\nABx\r\nBAx\r\nBBx\r\nCCx\r\n\x1a";

inline HandIndex hand_index() {
    HandIndex index(6);
    index.put(1, 0, {1, 18, 2, 6, 1, 0, 0, 0, 6, 0, 0});
    index.fill(2, 0, 250, 0xFF);
    index.put(2, 0, {'B', 'B', 3, 0, 0xFF, 0xFF, 4, 0, 0xFD});
    for (uint32_t leaf : {3u, 4u, 5u}) {
        index.fill(leaf, 0, 18, 0xFE);
        index.put(leaf, 18, {0xFD});
        index.fill(leaf, 19, 250, 0xFF);
    }
    index.put(3, 0, {'A', 'A', 0, 1, 0, 0, 'A', 'B', 0, 1, 0, 0xFE, 'B', 'A', 0, 1, 0, 10});
    index.put(3, 248, {5, 0});
    index.put(4, 0, {'C', 'C', 0, 1, 0, 20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    index.put(5, 0, {'B', 'B', 0, 1, 0, 15});
    index.put(6, 0, {0xFE});
    return index;
}

// Deletes "BB" in the overflow block, whose free slots follow it, and puts "BB" in use at
// the start of leaf block 4 (for record 1 position 15): a state the key statements reach
// when every entry of a key in a leaf chain is deleted and the key was added again later.
// A search for "BB" passes the deleted entry and the free slots, and finds it in block 4.
inline void lose_key_behind_free_slot(HandIndex& index) {
    index.at(5, 5) = 0xFE;
    index.put(4, 0, {'B', 'B', 0, 1, 0, 15});
}

// The root's first entry names "AZ" instead of "BB": searches for "BA" and "BB" take the
// second entry's way and miss them, though every entry is sound.
inline void mislead_searches(HandIndex& index) { index.put_text(2, 0, "AZ"); }

// A record of a generated data file: its bytes as stored (with TABs) and what the test
// expects of it.
struct GeneratedRecord {
    std::string stored;
    std::string key;
    uint64_t offset = 0;
};

// Expands TABs to the next multiple of 8 columns, as a reader of the record sees it.
inline std::string expand_tabs(const std::string& stored) {
    std::string text;
    for (char c : stored) {
        if (c == '\t')
            text.append(8 - text.size() % 8, ' ');
        else
            text += c;
    }
    return text;
}

// `count` records of random length (some longer than a block), TABs among their
// characters, keyed by columns `column` to `column + length - 1` of the expanded text.
inline std::vector<GeneratedRecord> generate_records(std::size_t count, uint32_t column,
                                                     uint32_t length, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::vector<GeneratedRecord> records;
    uint64_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        GeneratedRecord r;
        int size = pick(10) == 0 ? 250 + pick(200) : pick(60);
        for (int c = 0; c < size; ++c) {
            int kind = pick(12);
            r.stored += kind == 0 ? '\t' : kind == 1 ? ' ' : char('A' + pick(4));
        }
        std::string text = expand_tabs(r.stored);
        text.resize(std::max<std::size_t>(text.size(), column - 1 + length), ' ');
        r.key = text.substr(column - 1, length);
        r.offset = offset;
        offset += r.stored.size() + 2;
        records.push_back(r);
    }
    return records;
}

inline std::string data_text(const std::vector<GeneratedRecord>& records) {
    std::string text;
    for (const GeneratedRecord& r : records) text += r.stored + "\r\n";
    return text + '\x1a';
}

// The entries of a dump in CSV, as key, record block and position, in file order.
struct DumpedEntry {
    std::string key_hex;
    std::string block;
    std::string position;
    bool operator==(const DumpedEntry&) const = default;
};

inline std::vector<std::string> split_csv_simple(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

inline std::vector<DumpedEntry> dumped_keys(const std::string& csv) {
    std::vector<DumpedEntry> entries;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        auto f = split_csv_simple(line);
        if (f.size() == 13 && f[4] == "key" && (f[1] == "leaf" || f[1] == "overflow"))
            entries.push_back({f[7], f[9], f[10]});
    }
    return entries;
}

inline std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace korvante::indextool::testing
