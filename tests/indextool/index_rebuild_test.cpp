// Rebuilding an index from its own entries or from its data file.
#include <gtest/gtest.h>

#include "index_tool_fixture.h"

namespace korvante::indextool::testing {
namespace {

using korvante::testing::read_file;
using korvante::testing::TempDir;
using korvante::testing::write_file;

// Sorted because the iterator gives no fixed order; the tests compare the whole list to show that
// a rebuild leaves no extra file behind.
std::vector<std::string> directory_listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IndexRebuild, DropsOverflowBlocksAndDeletedEntries) {
    TempDir dir;
    HandIndex hand = hand_index();
    hand.at(1, 7) = 0x5A;  // header byte 7 is carried over
    hand.write(dir / "HAND.IDX");
    write_file(dir / "HAND.TXT", kHandData);
    const std::string index = (dir / "HAND.IDX").string();
    // Taken before the rebuild replaces the file. The deleted "AB" is not among these entries, as
    // dumped_keys takes only rows of kind "key".
    const auto before = dumped_keys(run_tool({"dump", index, "--csv"}).out);

    ToolRun run = run_tool({"rebuild", index});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("4 entries, no branch level, 3 blocks (before: 6 blocks, 1 overflow "
                           "blocks, 1 deleted entries)"),
              std::string::npos)
        << run.out;
    // The data file still holds the record "ABx", which has no entry now; the check must pass all
    // the same.
    ToolRun checked =
        run_tool({"check", index, "--data", (dir / "HAND.TXT").string(), "--key", "1:2"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("4 entries in use, 0 deleted"), std::string::npos);
    auto after = dumped_keys(run_tool({"dump", index, "--csv"}).out);
    // Keys are in hex, so 4141 is "AA". "BB" has moved from the overflow block to its place before
    // "CC", and position 5, the deleted entry's record, is gone.
    EXPECT_EQ(
        after,
        (std::vector<DumpedEntry>{
            {"4141", "1", "0"}, {"4241", "1", "10"}, {"4242", "1", "15"}, {"4343", "1", "20"}}));
    // Only the counts are compared: before the rebuild "BB" lay in block 5, behind "CC" in block
    // 4, so the order may differ.
    EXPECT_EQ(before.size(), after.size());
    EXPECT_EQ(read_file(index)[7], 0x5A);
    EXPECT_EQ(directory_listing(dir.path()), (std::vector<std::string>{"HAND.IDX", "HAND.TXT"}));
}

TEST(IndexRebuild, MendsAnIndexWhoseSearchesGoAstray) {
    TempDir dir;
    HandIndex hand = hand_index();
    mislead_searches(hand);
    hand.write(dir / "HAND.IDX");
    const std::string index = (dir / "HAND.IDX").string();
    ToolRun before = run_tool({"check", index});
    EXPECT_EQ(before.status, 1);
    EXPECT_NE(before.out.find("the entries themselves are sound"), std::string::npos) << before.out;
    // The check's status 1 does not rule out a rebuild from the index itself: the entries are
    // sound, and only the way to them is wrong. Damage to the entries is refused, as the next test
    // shows.
    ASSERT_EQ(run_tool({"rebuild", index}).status, 0);
    EXPECT_EQ(run_tool({"check", index}).status, 0);
}

TEST(IndexRebuild, FromTheDataFile) {
    TempDir dir;
    auto records = generate_records(2500, 1, 4, 11);
    write_file(dir / "DATA.TXT", data_text(records));
    const std::string data = (dir / "DATA.TXT").string(), index = (dir / "DATA.IDX").string();
    ASSERT_EQ(run_tool({"create", data, index, "--key", "1:4", "--data-slot", "5"}).status, 0);
    // Kept from the sound index, as the measure for the mended one further down.
    const auto created = dumped_keys(run_tool({"dump", index, "--csv"}).out);

    // A damaged index is refused for a rebuild from itself, and mended from its data file.
    std::string bytes = read_file(index);
    // Offset 770 is byte 20 of the fourth block. 0xFD is the byte that closes a leaf's entry area,
    // so here it stands where it does not belong.
    bytes[3 * 250 + 20] = char(0xFD);
    write_file(index, bytes);
    ToolRun refused = run_tool({"rebuild", index});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("rebuild it from its data file with --data and --key"),
              std::string::npos)
        << refused.err;
    // A refusal must leave the file as it was, byte for byte.
    EXPECT_EQ(read_file(index), bytes);

    // The index was made with keys of 4 bytes and columns 1:5 give 5. This mismatch ends with
    // status 2, unlike the 1 for a damaged index.
    ToolRun wrong = run_tool({"rebuild", index, "--data", data, "--key", "1:5"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("make keys of 5 bytes, but"), std::string::npos) << wrong.err;

    // The fill differs from the one used at creation, so the entries may be spread over the blocks
    // differently; their keys, record blocks, positions and order must still match.
    ToolRun mended = run_tool({"rebuild", index, "--data", data, "--key", "1:4", "--fill", "100"});
    ASSERT_EQ(mended.status, 0) << mended.err;
    EXPECT_EQ(run_tool({"check", index, "--data", data, "--key", "1:4"}).status, 0);
    EXPECT_EQ(dumped_keys(run_tool({"dump", index, "--csv"}).out), created);
    // No --data-slot is given for the rebuild, so the 5 can only come from the old header.
    EXPECT_EQ(read_file(index)[6], 5);  // the data file's path slot byte stays
    EXPECT_NE(run_tool({"dump", index}).out.find("slot 05h"), std::string::npos);
}

TEST(IndexRebuild, ReplacesTheFileALinkLeadsTo) {
    TempDir dir;
    std::filesystem::create_directory(dir / "data");
    hand_index().write(dir / "data" / "HAND.IDX");
    std::filesystem::create_symlink(dir / "data" / "HAND.IDX", dir / "LINK.IDX");
    ASSERT_EQ(run_tool({"rebuild", (dir / "LINK.IDX").string()}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINK.IDX"));
    // Three blocks instead of the six written above show that the file behind the link was
    // rebuilt, while the link itself stayed a link.
    EXPECT_EQ(std::filesystem::file_size(dir / "data" / "HAND.IDX"), 750u);
    EXPECT_EQ(directory_listing(dir / "data"), (std::vector<std::string>{"HAND.IDX"}));
}

}  // namespace
}  // namespace korvante::indextool::testing

namespace korvante::indextool::testing {
namespace {

using korvante::testing::read_file;
using korvante::testing::TempDir;
using korvante::testing::write_file;

// Invoice lines I with their item lines L: an index of the I lines alone, by columns 2-3.
const std::string kMixedData =
    "IAA 1\r\nLAA 1 a\r\nLAA 1 b\r\nICC 2\r\nLCC 2 a\r\nIBB 3\r\n\x1a";

TEST(IndexRebuild, TakesOnlyTheRecordsWhereSelects) {
    TempDir dir;
    write_file(dir / "MIXED.TXT", kMixedData);
    const std::string data = (dir / "MIXED.TXT").string(), index = (dir / "MIXED.IDX").string();
    const std::vector<std::string> covers = {"--data", data, "--key", "2:2", "--where", "1=I"};
    ToolRun created = run_tool({"create", data, index, "--key", "2:2", "--where", "1=I"});
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_NE(created.out.find("3 keys of 2 bytes (columns 2:2) of the records with 1=I"),
              std::string::npos)
        << created.out;
    const std::vector<DumpedEntry> i_lines = {{"4141", "1", "0"}, {"4242", "1", "41"},
                                              {"4343", "1", "25"}};
    EXPECT_EQ(dumped_keys(run_tool({"dump", index, "--csv"}).out), i_lines);

    std::vector<std::string> check = {"check", index};
    check.insert(check.end(), covers.begin(), covers.end());
    ToolRun clean = run_tool(check);
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_NE(clean.out.find("6 records, 3 of them with 1=I"), std::string::npos) << clean.out;

    // A rebuild from all the records would index the L lines too: with --where it gives
    // the index of the I lines again, here after its entry for BB was deleted.
    std::string bytes = read_file(index);
    const std::size_t bb = bytes.find("BB");
    bytes[bb + 5] = char(0xFE);
    write_file(index, bytes);
    ToolRun missing = run_tool(check);
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(missing.out.find("1 of the 3 records the index covers have no entry in use: no "
                               "search finds them\n    the record at block 1 position 41, key "
                               "\"BB\""),
              std::string::npos)
        << missing.out;
    std::vector<std::string> rebuild = {"rebuild", index};
    rebuild.insert(rebuild.end(), covers.begin(), covers.end());
    ToolRun rebuilt = run_tool(rebuild);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_NE(rebuilt.out.find("rebuilt " + index + ": 3 entries"), std::string::npos);
    EXPECT_EQ(dumped_keys(run_tool({"dump", index, "--csv"}).out), i_lines);
    EXPECT_EQ(run_tool(check).status, 0);

    // An index of every record names L lines, which the selection leaves out.
    ASSERT_EQ(run_tool({"create", data, index, "--key", "2:2", "--force"}).status, 0);
    ToolRun all = run_tool(check);
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.out.find("3 entries in use name no record of the data file"), std::string::npos)
        << all.out;
}

TEST(IndexRebuild, RefusesASelectionItCannotRead) {
    TempDir dir;
    write_file(dir / "MIXED.TXT", kMixedData);
    const std::string data = (dir / "MIXED.TXT").string(), index = (dir / "MIXED.IDX").string();
    ASSERT_EQ(run_tool({"create", data, index, "--key", "2:2"}).status, 0);
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"rebuild", index, "--data", data, "--key", "2:2", "--where", "1"},
         "bad --where '1': expected COLUMN=TEXT"},
        {{"rebuild", index, "--data", data, "--key", "2:2", "--where", "0=I"},
         "the column must be a number from 1 to 65535"},
        {{"check", index, "--data", data, "--where", "1="}, "bad --where '1=': the text is empty"},
        {{"check", index, "--where", "1=I"}, "give --data DATAFILE too"},
        {{"rebuild", index, "--where", "1=I"}, "give --data DATAFILE too"},
        {{"create", "--empty", "--key-length", "2", index, "--where", "1=I", "--force"},
         "not --key, --where or --random"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ToolRun run = run_tool(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// A header whose path slot byte for the data file names no slot is not copied into the
// new index: the rebuild says so and takes the byte from --data-slot.
TEST(IndexRebuild, ADamagedDataSlotInTheHeaderNeedsDataSlot) {
    TempDir dir;
    HandIndex hand = hand_index();
    hand.at(1, 6) = 0x30;
    hand.write(dir / "HAND.IDX");
    write_file(dir / "HAND.TXT", kHandData);
    const std::string index = (dir / "HAND.IDX").string(), data = (dir / "HAND.TXT").string();
    const std::string damaged = read_file(index);

    ToolRun checked = run_tool({"check", index});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("rebuild " + index + " --data-slot N' mends the index"),
              std::string::npos)
        << checked.out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rebuild", index},
          std::vector<std::string>{"rebuild", index, "--data", data, "--key", "1:2"}}) {
        ToolRun refused = run_tool(args);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("header byte 6 is damaged: the data file's path slot byte 30h "
                                   "names slot 48, and there are slots 0 to 22; give "
                                   "--data-slot N"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(read_file(index), damaged);
    }

    ASSERT_EQ(run_tool({"rebuild", index, "--data-slot", "2"}).status, 0);
    EXPECT_EQ(run_tool({"check", index}).status, 0);
    EXPECT_EQ(read_file(index)[6], 2);
    EXPECT_EQ(read_file(index)[10], 2);
    // From the data file, every entry takes the slot byte as well.
    ASSERT_EQ(
        run_tool({"rebuild", index, "--data", data, "--key", "1:2", "--data-slot", "3"}).status, 0);
    EXPECT_EQ(read_file(index)[6], 3);
    const std::string dump = run_tool({"dump", index}).out;
    EXPECT_NE(dump.find("slot 03h"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("slot 00h"), std::string::npos) << dump;
}

}  // namespace
}  // namespace korvante::indextool::testing
