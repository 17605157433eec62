// Creating indexes from data files and checking them again.
#include <algorithm>

#include <gtest/gtest.h>

#include "index_tool_fixture.h"

namespace korvante::indextool::testing {
namespace {

using korvante::testing::read_file;
using korvante::testing::TempDir;
using korvante::testing::write_file;

// Works out from the records alone what a dump must list. A byte offset becomes a block number
// counted from 1 and a position counted from 0: offset 749 is block 3, position 249.
std::vector<DumpedEntry> expected_entries(const std::vector<GeneratedRecord>& records) {
    // Pointers are sorted so that the records stay where they are and aren't copied; they are used
    // only within this call, while the caller's vector lives.
    std::vector<const GeneratedRecord*> sorted;
    for (const GeneratedRecord& r : records) sorted.push_back(&r);
    // The sort is stable, so records with equal keys keep their order in the data file, and the
    // index is expected to list them in that order too.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](auto* a, auto* b) { return a->key < b->key; });
    std::vector<DumpedEntry> entries;
    for (const GeneratedRecord* r : sorted)
        entries.push_back(
            {hex_of(r->key), std::to_string(r->offset / 250 + 1), std::to_string(r->offset % 250)});
    return entries;
}

TEST(IndexCreate, RoundTripOnRecordsAcrossBlocksWithTabs) {
    TempDir dir;
    auto records = generate_records(3000, 3, 5, 7);
    write_file(dir / "DATA.TXT", data_text(records));
    const std::string data = (dir / "DATA.TXT").string(), index = (dir / "DATA.IDX").string();

    ToolRun created = run_tool({"create", data, index, "--key", "3:5"});
    // The steps that follow all read this index, so the test stops here if it wasn't made.
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_NE(created.out.find("3000 keys of 5 bytes (columns 3:5), 2 branch levels"),
              std::string::npos)
        << created.out;
    ToolRun checked = run_tool({"check", index, "--data", data, "--key", "3:5"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    // Compares the order of the keys and also where each points, which shows that records crossing
    // a block edge are entered under the block where they begin.
    EXPECT_EQ(dumped_keys(run_tool({"dump", index, "--csv"}).out), expected_entries(records));

    // The header's data-end block is the one holding the end mark.
    std::string bytes = read_file(index);
    // The end mark is the last byte of the text, so its offset is one less than the size.
    uint64_t mark = data_text(records).size() - 1;
    // The block number is in header bytes 4 and 5, low byte first. The casts keep bytes of 80h and
    // above from turning negative where char is signed.
    EXPECT_EQ(uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8, int(mark / 250 + 1));

    // A rebuild from the index's own entries, with full leaf blocks, keeps every entry.
    ASSERT_EQ(run_tool({"rebuild", index, "--fill", "100"}).status, 0);
    EXPECT_EQ(run_tool({"check", index, "--data", data, "--key", "3:5"}).status, 0);
    EXPECT_EQ(dumped_keys(run_tool({"dump", index, "--csv"}).out), expected_entries(records));
    // Full leaves need fewer blocks than those of the default filling. The variable still holds
    // the file as it was before the rebuild, which replaced it in place.
    EXPECT_LT(read_file(index).size(), bytes.size());
}

// The first record takes 12 bytes, the second 7 and the third 4, so they begin at 0, 12, 19 and
// 23. Missing columns count as spaces, which sort before letters and put "  c3" first. The last
// record has no line end but still gets an entry, and a missing end mark brings a warning with
// status 0.
TEST(IndexCreate, KeyOfSeveralFieldsAndShortRecords) {
    TempDir dir;
    // Key: columns 9-10 then 1-2. "b" has a TAB to column 8; "c" is too short for 9-10.
    write_file(dir / "D.TXT", "a1xxxxxxZZ\r\nb2\tYY\r\nc3\r\nlast\tXX");
    ToolRun run = run_tool({"create", (dir / "D.TXT").string(), (dir / "D.IDX").string(), "--key",
                            "9:2", "--key", "1:2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("has no end mark (Ctrl-Z)"), std::string::npos) << run.err;
    EXPECT_EQ(dumped_keys(run_tool({"dump", (dir / "D.IDX").string(), "--csv"}).out),
              (std::vector<DumpedEntry>{{hex_of("  c3"), "1", "19"},
                                        {hex_of("XXla"), "1", "23"},
                                        {hex_of("YYb2"), "1", "12"},
                                        {hex_of("ZZa1"), "1", "0"}}));
}

// An entry is the key plus 4 bytes, and one end entry is added to the keys. With 8-byte keys, 20
// entries of 12 bytes fit in a leaf, or 16 at 80 percent. So 15 keys and the end entry just fill
// one leaf, and 16 keys need a second leaf and a branch. The block count adds the header and the
// free block: 1 + 1 + 2 + 1 = 5. At 124 bytes only one entry fits in a block, so 5 keys take 6
// leaves.
TEST(IndexCreate, ShapeFollowsTheNumberOfKeys) {
    struct Case {
        std::size_t keys;
        int key_length;
        const char* fill;
        const char* shape;
    };
    const Case cases[] = {
        {0, 8, "80", "no branch level, 1 leaf block, 3 blocks"},
        {15, 8, "80", "no branch level, 1 leaf block, 3 blocks"},
        {16, 8, "80", "1 branch level, 2 leaf blocks, 5 blocks"},
        {299, 8, "100", "1 branch level, 15 leaf blocks, 18 blocks"},
        {2000, 8, "80", "2 branch levels, 126 leaf blocks, 135 blocks"},
        {5, 124, "80", "no branch level, 6 leaf blocks, 8 blocks"},
        {700, 1, "50", "1 branch level"},  // one key byte: every key equal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keys) + " keys of " + std::to_string(c.key_length));
        TempDir dir;
        std::string text;
        for (std::size_t i = 0; i < c.keys; ++i) {
            // As 7919 shares no factor with 100000, the numbers don't repeat for the counts used
            // here. They wrap round, for example from 195028 to 102947, so the keys arrive
            // unsorted. They always have six digits.
            std::string key = std::to_string(100000 + (i * 7919) % 100000);
            // Pads with dots to the key length or cuts down to it. Cut to one character, every key
            // is "1", which tests a long row of equal keys.
            key.resize(std::size_t(c.key_length), '.');
            text += key + " record\r\n";
        }
        write_file(dir / "D.TXT", text + "\x1a");
        std::string data = (dir / "D.TXT").string(), index = (dir / "D.IDX").string();
        std::string key = "1:" + std::to_string(c.key_length);
        ToolRun created = run_tool({"create", data, index, "--key", key, "--fill", c.fill});
        ASSERT_EQ(created.status, 0) << created.err;
        EXPECT_NE(created.out.find(c.shape), std::string::npos) << created.out;
        ToolRun checked = run_tool({"check", index, "--data", data, "--key", key});
        EXPECT_EQ(checked.status, 0) << checked.out;
    }
}

TEST(IndexCreate, EmptyIndexForAFirstRun) {
    TempDir dir;
    std::string index = (dir / "NEW.IDX").string();
    ToolRun run = run_tool({"create", "--empty", "--key-length", "6", index, "--data-slot", "83h"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string bytes = read_file(index);
    // Three blocks of 250 bytes: the header, one leaf holding just the end entry, and the free
    // block.
    ASSERT_EQ(bytes.size(), 750u);
    // The length is given because the text begins with a zero byte and would otherwise end there.
    // A 6-byte key makes entries of 10 (0Ah), and 24 of them fill an area of 240 (F0h); one more
    // would pass the limit of 247. The free block is 3.
    EXPECT_EQ(bytes.substr(0, 11), std::string("\x00\xF0\x06\x0A\x01\x00\x83\x00\x03\x00\x83", 11));
    EXPECT_EQ(bytes.substr(250, 10), std::string(10, '\xFF'));  // the end entry
    // The area end mark directly follows the 240 bytes of entries.
    EXPECT_EQ(bytes[250 + 240], '\xFD');
    EXPECT_EQ(bytes[500], '\xFE');
    EXPECT_EQ(run_tool({"check", index}).status, 0);
}

// With --random each 250-byte block is one record, so every entry has position 0 and the block
// number is the record number.
TEST(IndexCreate, RandomDataFile) {
    TempDir dir;
    // Three whole blocks and 5 bytes of a fourth, to have a record that stops before the second
    // key field in column 9.
    std::string data(3 * 250 + 5, ' ');
    data.replace(0, 6, "K2\tzz\n");  // record 0: "K2", TAB to column 8, "zz"
    data.replace(250, 2, "K1");
    // Offset 8 in the block is column 9. Columns 1 and 2 stay blank, so the key is "  ww" and
    // sorts first.
    data.replace(500 + 8, 2, "ww");
    data.replace(750, 2, "K0");  // a short last block reads as padded with zero bytes
    write_file(dir / "R.DAT", data);
    std::string path = (dir / "R.DAT").string(), index = (dir / "R.IDX").string();
    ToolRun run = run_tool({"create", path, index, "--random", "--key", "1:2", "--key", "9:2"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The short block's missing columns are zero bytes here, where a short line in a text file is
    // filled with spaces.
    EXPECT_EQ(dumped_keys(run_tool({"dump", index, "--csv"}).out),
              (std::vector<DumpedEntry>{{hex_of("  ww"), "3", "0"},
                                        {hex_of("K0") + "0000", "4", "0"},
                                        {hex_of("K1  "), "2", "0"},
                                        {hex_of("K2zz"), "1", "0"}}));
    EXPECT_EQ(run_tool({"check", index, "--data", path, "--random", "--key", "1:2", "--key", "9:2"})
                  .status,
              0);
}

TEST(IndexCreate, RefusesBadInput) {
    TempDir dir;
    write_file(dir / "D.TXT", "AA\r\nBB\r\n\x1a");
    // FEh marks a free slot, so an entry with such a key couldn't be told from an empty place.
    write_file(dir / "HIGH.TXT", "AA\r\n\xFEZ\r\n\x1a");
    write_file(dir / "OLD.IDX", "keep me");
    // A record that begins past block 65535, where no entry can point.
    write_file(dir / "HUGE.TXT", std::string(65535 * 250, 'A') + "\r\nB\r\n\x1a");
    const std::string d = (dir / "D.TXT").string(), out = (dir / "N.IDX").string();
    // Status 2 stands for arguments or files that can't be used, and status 1 for a data file that
    // was read but can't be indexed.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Key fields are limited by their sum: 100 and 25 columns make 125, one over the limit. In the
    // huge file the first line fills blocks 1 to 65535, so the next record begins in block 65536,
    // which a two-byte block number can't hold.
    const Case cases[] = {
        {{"create", d, out}, 2, "no key columns"},
        {{"create", d, out, "--key", "3"}, 2, "bad --key '3': expected COLUMN:LENGTH"},
        {{"create", d, out, "--key", "0:4"}, 2, "the column must be a number from 1 to 65535"},
        {{"create", d, out, "--key", "1:x"}, 2, "the length must be"},
        {{"create", d, out, "--key", "1:100", "--key", "200:25"}, 2, "at most 124"},
        {{"create", d, out, "--key", "1:2", "--fill", "0"}, 2, "bad value '0' for --fill"},
        {{"create", d, out, "--key", "1:2", "--data-slot", "23"}, 2, "name slot 23"},
        {{"create", d, out, "--key", "1:2", "--sort"}, 2, "unknown option --sort"},
        {{"create", d, "--key", "1:2"}, 2, "missing DATAFILE and INDEXFILE"},
        {{"create", (dir / "NONE.TXT").string(), out, "--key", "1:2"}, 2, "no such file"},
        {{"create", d, d, "--key", "1:2", "--force"}, 2, "are the same file"},
        {{"create", d, (dir / "OLD.IDX").string(), "--key", "1:2"}, 2, "exists; give --force"},
        {{"create", (dir / "HIGH.TXT").string(), out, "--key", "1:2"},
         1,
         "record 2) has the key \"\\xFEZ\", which begins with FEh"},
        {{"create", (dir / "HUGE.TXT").string(), out, "--key", "1:2"},
         1,
         "has records beyond block 65535"},
        {{"create", "--empty", out}, 2, "--empty needs --key-length N"},
        {{"create", "--empty", "--key-length", "125", out}, 2, "from 1 to 124"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"check", (dir / "NONE.IDX").string()}, 2, "no such file"},
        {{"check", dir.path().string()}, 2, "it is a directory"},
        {{"check", (dir / "OLD.IDX").string(), "--key", "1:2"}, 2, "give --data DATAFILE too"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args.back() : c.args[0]);
        ToolRun run = run_tool(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // A refused create must leave an existing index as it was.
    EXPECT_EQ(read_file(dir / "OLD.IDX"), "keep me");
    // No case may leave a new index behind, not even those that fail only after the data has been
    // read.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(IndexCreate, EveryCommandExplainsItself) {
    for (const char* command : {"create", "check", "dump", "rebuild"}) {
        ToolRun run = run_tool({command, "--help"});
        EXPECT_EQ(run.status, 0);
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the help begins with the usage line of its own command.
        EXPECT_EQ(run.out.rfind(std::string("Usage: korvante-index ") + command, 0), 0u) << run.out;
    }
    ToolRun general = run_tool({"--help"});
    EXPECT_EQ(general.status, 0);
    EXPECT_NE(general.out.find("rebuild INDEXFILE"), std::string::npos);
    // Calling the tool with nothing is an error, though asking for help is not.
    EXPECT_EQ(run_tool({}).status, 2);
}

}  // namespace
}  // namespace korvante::indextool::testing
