// The checker against an index written byte by byte, clean and with one planted fault each.
#include <functional>

#include <gtest/gtest.h>

#include "index_tool_fixture.h"

namespace korvante::indextool::testing {
namespace {

using korvante::testing::TempDir;

// The entries in use are AA, BA, BB and CC; AB is the deleted one. Giving --key as well makes the
// checker compare each key with the record it points to, and not just the record's position.
TEST(IndexCheck, HandMadeIndexIsClean) {
    TempDir dir;
    hand_index().write(dir / "HAND.IDX");
    korvante::testing::write_file(dir / "HAND.TXT", kHandData);
    ToolRun run = run_tool({"check", (dir / "HAND.IDX").string(), "--data",
                            (dir / "HAND.TXT").string(), "--key", "1:2"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("4 entries in use, 1 deleted, 3 free slots, 1 overflow blocks"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("no faults"), std::string::npos);
}

// The counterpart to the planted faults: this altered index must still pass with status 0, so the
// checker may not take every unusual order of slots for damage.
TEST(IndexCheck, AKeyInUseBehindDeletedEntriesAndFreeSlotsIsFound) {
    TempDir dir;
    HandIndex index = hand_index();
    lose_key_behind_free_slot(index);
    index.write(dir / "HAND.IDX");
    ToolRun run = run_tool({"check", (dir / "HAND.IDX").string()});
    EXPECT_EQ(run.status, 0) << run.out;
}

TEST(IndexCheck, FindsEachPlantedFault) {
    struct Case {
        const char* name;
        std::function<void(HandIndex&)> damage;
        const char* report;
    };
    const Case cases[] = {
        {"fill byte of a leaf", [](HandIndex& i) { i.at(3, 30) = 0x00; },
         "block 3 (leaf) byte 30: 00h after the entry area"},
        {"keys out of order", [](HandIndex& i) { i.put_text(3, 0, "BZ"); },
         "block 3 (leaf) byte 6: key \"AB\" is below the key before it in key order, \"BZ\""},
        {"area end mark", [](HandIndex& i) { i.at(4, 18) = 0xFF; },
         "block 4 (leaf) byte 18: the area end mark (FDh) is missing"},
        {"early area end mark", [](HandIndex& i) { i.at(5, 6) = 0xFD; },
         "an area end mark (FDh) inside the entry area"},
        {"link past the file",
         [](HandIndex& i) {
             i.put(3, 248, {9, 0});
         },
         "block 3 (leaf) link word names block 9, but the file has 6 blocks"},
        {"link loop",
         [](HandIndex& i) {
             i.put(5, 248, {3, 0});
         },
         "block 5 (overflow of leaf 3) link word names block 3 (leaf), which block 2 names "
         "already"},
        {"no high branch entry", [](HandIndex& i) { i.put_text(2, 4, "CZ"); },
         "the last entry's key \"CZ\" is below keys that a search can hold"},
        {"branch end mark", [](HandIndex& i) { i.fill(2, 8, 250, 0x41); },
         "its entries run to the end of the block without the end mark (FDh)"},
        {"free block mark", [](HandIndex& i) { i.at(6, 0) = 0x00; },
         "the last block is no free block"},
        {"free block number", [](HandIndex& i) { i.at(1, 8) = 5; },
         "the free block is block 5, but it must be the last block of the file, block 6"},
        {"key above its branch entry", [](HandIndex& i) { i.put_text(5, 0, "BC"); },
         "key \"BC\" is above the key \"BB\" of the entry at block 2 byte 0"},
        {"free slot before a key", [](HandIndex& i) { i.fill(3, 6, 12, 0xFE); },
         "key \"BA\" follows the free slot at block 3 byte 6"},
        {"damaged free slot", [](HandIndex& i) { i.at(5, 9) = 0x00; },
         "a free slot holds 00h at byte 9"},
        {"no end entry", [](HandIndex& i) { i.fill(4, 6, 12, 0xFE); },
         "the index has no end entry"},
        {"child named twice", [](HandIndex& i) { i.at(2, 6) = 3; },
         "which block 2 names already; no block may be named twice"},
        {"leaf blocks out of physical order",
         [](HandIndex& i) {
             i.at(2, 2) = 4;
             i.at(2, 6) = 3;
         },
         "block 3 (leaf), named by block 2, follows block 4 in key order, but a walk goes on from "
         "block 4 with block 5"},
        {"path slot", [](HandIndex& i) { i.at(3, 2) = 0x30; },
         "has the path slot byte 30h, which names no slot"},
        {"truncated", [](HandIndex& i) { i.bytes().resize(i.bytes().size() - 100); },
         "the file ends inside block 6"},
        {"data slot in the header", [](HandIndex& i) { i.at(1, 6) = 23; },
         "header byte 6: the data file's path slot byte 17h names slot 23"},
        {"search misses a key", mislead_searches,
         "a search does not find 2 keys where it lies\n    key \"BA\" at block 3 byte 12: the "
         "search stops at block 4 byte 0, key \"CC\", without finding it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HandIndex index = hand_index();
        c.damage(index);
        index.write(dir / "HAND.IDX");
        ToolRun run = run_tool({"check", (dir / "HAND.IDX").string()});
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(c.report), std::string::npos) << run.out;
    }
}

// A file that is no index, or whose header is outside the limits of the format, has no
// blocks to check: exit status 2, as for a file that cannot be read.
TEST(IndexCheck, AFileThatIsNoIndexExits2) {
    const struct {
        const char* name;
        std::function<void(HandIndex&)> damage;
        const char* said;
    } cases[] = {
        {"empty", [](HandIndex& i) { i.bytes().clear(); }, "the file is empty"},
        {"a text file",
         [](HandIndex& i) {
             const std::string text = kHandData + kHandData;
             i.bytes().assign(text.begin(), text.end());
         },
         "no index, or its header is damaged: header byte 3"},
        {"entry length", [](HandIndex& i) { i.at(1, 3) = 7; },
         "no index, or its header is damaged: header byte 3: the entry length is 7, but keys of 2 "
         "bytes make entries of 6"},
        {"area above 247", [](HandIndex& i) { i.at(1, 1) = 252; }, "it has at most 247"},
        {"area of part entries", [](HandIndex& i) { i.at(1, 1) = 17; },
         "no whole number of entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HandIndex index = hand_index();
        c.damage(index);
        index.write(dir / "HAND.IDX");
        ToolRun run = run_tool({"check", (dir / "HAND.IDX").string()});
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// An index without branch levels whose root leaf continues in overflow blocks 3 and 4:
//   block 2  AA AB AC, link 3;  block 3  BA BB BC, link 4;  block 4  CA, end, free slot
// and block 5 no part of it (zeros), block 6 the free block. A block copied over another
// cuts the chain: the blocks behind it are no part of the index any more, and the entries
// in use there that the index has nowhere else are lost.
TEST(IndexCheck, EntriesNoSearchReachesAreAFault) {
    HandIndex chain(6);
    chain.put(1, 0, {0, 18, 2, 6, 1, 0, 0, 0, 6, 0, 0});
    for (uint32_t leaf : {2u, 3u, 4u}) {
        chain.fill(leaf, 0, 18, 0xFE);
        chain.put(leaf, 18, {0xFD});
        chain.fill(leaf, 19, 250, 0xFF);
    }
    const std::string keys[] = {"AA", "AB", "AC", "BA", "BB", "BC", "CA"};
    for (uint32_t i = 0; i < 7; ++i) {
        chain.put_text(2 + i / 3, i % 3 * 6, keys[i]);
        chain.put(2 + i / 3, i % 3 * 6 + 2, {0, 1, 0, uint8_t(5 * i)});
    }
    chain.fill(4, 6, 12, 0xFF);
    chain.put(2, 248, {3, 0});
    chain.put(3, 248, {4, 0});
    chain.put(6, 0, {0xFE});
    const auto copy_block = [](HandIndex& i, uint32_t from, uint32_t to) {
        for (uint32_t b = 0; b < 250; ++b) i.at(to, b) = i.at(from, b);
    };
    const struct {
        const char* name;
        std::function<void(HandIndex&)> damage;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {"sound", [](HandIndex&) {}, 0, {"7 entries in use", "no faults"}},
        {"the last overflow block copied over the root", [&](HandIndex& i) { copy_block(i, 4, 2); },
         1,
         {"1 entries in use",
          "fault: block 3, which no branch entry, link word or walk reaches, holds 3 entries in "
          "use that the index has nowhere else (keys \"BA\" to \"BC\"): no search finds them",
          "fault: block 4, which no branch entry, link word or walk reaches, holds the same 1 "
          "entry as block 2 (leaf), which searches reach: a block was copied over another",
          "CHAIN.IDX: 2 faults\n"}},
        {"the first overflow block copied over the root",
         [&](HandIndex& i) { copy_block(i, 3, 2); }, 1,
         {"4 entries in use", "block 3, which no branch entry, link word or walk reaches, holds "
                              "the same 3 entries as block 2 (leaf)"}},
        // An overflow block made but not linked yet repeats the entry its full block holds.
        {"a block outside the index repeats an entry it has",
         [&](HandIndex& i) {
             i.fill(5, 0, 18, 0xFE);
             i.put(5, 18, {0xFD});
             i.fill(5, 19, 250, 0xFF);
             i.put(5, 0, {'B', 'C', 0, 1, 0, 25});
         },
         0, {"no faults", "block 5 is not part of the index"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HandIndex index = chain;
        c.damage(index);
        index.write(dir / "CHAIN.IDX");
        ToolRun run = run_tool({"check", (dir / "CHAIN.IDX").string()});
        EXPECT_EQ(run.status, c.status) << run.out;
        for (const std::string& text : c.said)
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

TEST(IndexCheck, ComparesEntriesWithTheDataFile) {
    // A change may touch the index, the data text or both. The extra arguments decide whether keys
    // are compared with the records or only positions are checked.
    struct Case {
        const char* name;
        std::function<void(HandIndex&, std::string&)> change;
        std::vector<std::string> extra;
        int status;
        const char* report;
    };
    // The records here are 5 bytes long and CC begins at position 20, so 21 lies inside it. The
    // end mark is at 25, which puts 26 past the text. Changing byte 21 of the data turns CC into
    // CD while the index still holds CC. In the last case the two records without an entry in use
    // are the new DD and the one whose entry AB is deleted; that is a note and not a fault, so the
    // status stays 0.
    const Case cases[] = {
        {"no key columns",
         [](HandIndex&, std::string&) {},
         {},
         0,
         "keys not compared with the records (give --key to compare them)"},
        {"position inside a record",
         [](HandIndex& i, std::string&) { i.at(4, 5) = 21; },
         {"--key", "1:2"},
         1,
         "block 4 byte 0, key \"CC\": block 1 position 21 lies inside the record that begins at "
         "block 1 position 20"},
        {"past the text",
         [](HandIndex& i, std::string&) { i.at(4, 5) = 26; },
         {},
         1,
         "is past the end of the data file's text"},
        {"other key in the record",
         [](HandIndex&, std::string& d) { d[21] = 'D'; },
         {"--key", "1:2"},
         1,
         "the record at block 1 position 20 holds \"CD\""},
        {"end block after the mark",
         [](HandIndex& i, std::string&) { i.at(1, 4) = 3; },
         {},
         1,
         "the data file's end block is 3, but its end mark lies in block 1"},
        {"records without entries",
         [](HandIndex&, std::string& d) { d.insert(25, "DDx\r\n"); },
         {},
         0,
         "note: 2 of the data file's 6 records have no entry in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HandIndex index = hand_index();
        std::string data = kHandData;
        // Has to come before both files are written, as the tool sees only what is on disk.
        c.change(index, data);
        index.write(dir / "HAND.IDX");
        korvante::testing::write_file(dir / "HAND.TXT", data);
        std::vector<std::string> args{"check", (dir / "HAND.IDX").string(), "--data",
                                      (dir / "HAND.TXT").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(c.report), std::string::npos) << run.out;
    }
}

TEST(IndexCheck, DumpShowsTheBlocksByRole) {
    TempDir dir;
    hand_index().write(dir / "HAND.IDX");
    ToolRun text = run_tool({"dump", (dir / "HAND.IDX").string()});
    EXPECT_EQ(text.status, 0) << text.err;
    // The deleted entry shows its position as FEh, the mark that takes the place of a real
    // position, while its key can still be read.
    for (const char* line :
         {"byte  8  free_block     6", "block 2 (branch, level 1): 2 entries",
          "byte   0  key     \"BB\"  child 3", "block 3 (leaf): link 5",
          "byte   6  deleted \"AB\"  slot 00h  record block 1 position FEh",
          "block 5 (overflow of leaf 3): link none", "byte   6  end", "block 6 (free block)"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

    ToolRun csv = run_tool({"dump", (dir / "HAND.IDX").string(), "--csv"});
    EXPECT_EQ(csv.status, 0);
    EXPECT_NE(csv.out.find("1,header,,3,entry_length,6,,,,,,,\n"), std::string::npos) << csv.out;
    // The last branch entry has the key FFh FFh, above any key a search can hold, so a search that
    // passes BB always has a child to go to, here block 4.
    EXPECT_NE(csv.out.find("2,branch,1,4,high,,\\xFF\\xFF,FFFF,,,,4,\n"), std::string::npos);
    EXPECT_NE(csv.out.find("5,overflow,,0,key,3,BB,4242,00h,1,15,,\n"), std::string::npos);
    // Rows come in block order and not in key order: CC in leaf 4 stands before BB in overflow
    // block 5. The deleted AB and the end entry are not among them.
    EXPECT_EQ(
        dumped_keys(csv.out),
        (std::vector<DumpedEntry>{
            {"4141", "1", "0"}, {"4241", "1", "10"}, {"4343", "1", "20"}, {"4242", "1", "15"}}));
}

}  // namespace
}  // namespace korvante::indextool::testing
