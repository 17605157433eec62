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
