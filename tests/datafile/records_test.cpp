// READ_RECORD, WRITE_RECORD, END_FILE and REWRITE_RECORD on text and random files: blank
// compression and TAB expansion, short lines and the end of the text, records across
// block boundaries, random record positions and columns, rewriting in place, and text
// files made elsewhere that end without a mark.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fileservice/block_buffer.h"
#include "kernel/opcodes.h"
#include "record_fixture.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;
using kernel::ServiceResult;

constexpr uint16_t kVar = 0x2800, kVar2 = 0x2900;
constexpr char kMark = '\x1A';

class RecordsTest : public RecordTest {
protected:
    // A file of `text` opened through the block at kFcbA.
    void open_text(const std::string& name, const std::string& text, uint8_t state = 0) {
        write_file(host(name), text);
        ASSERT_EQ(open_file(kFcbA, name, state).status, kStatusDone);
    }
    ServiceResult write_line(const std::string& text) {
        return statement(kernel::WRITE_RECORD,
                         Operands(kFcbA).no_position().literal(text).line_end());
    }
    // READ_RECORD into one variable of `length`, ending with ":"; the variable's text.
    struct Read {
        uint8_t status;
        std::string text;
    };
    Read read_line(uint8_t length) {
        text_variable(kVar, length);
        const uint8_t status =
            statement(kernel::READ_RECORD,
                      Operands(kFcbA).no_position().variable(kVar).line_end())
                .status;
        return {status, value_of(kVar)};
    }
    FileControlBlock file() { return fcb(kFcbA); }
};

TEST_F(RecordsTest, BlanksAreCompressedIntoTabsAndExpandedAgain) {
    const struct {
        const char* what;
        std::string record;
        uint8_t attributes;
        std::string stored;  // the file afterwards, up to its mark
    } cases[] = {
        {"six blanks to column 8", "AB      C", 0, "AB\tC\r\n"},
        {"a single blank ending at column 8", "ABCDEFG X", 0, "ABCDEFG\tX\r\n"},
        {"two runs of blanks", "A               B", 0, "A\t\tB\r\n"},
        {"blanks before the line end", "AB  ", 0, "AB  \r\n"},
        {"blanks before a character", "ABC  D", 0, "ABC  D\r\n"},
        {"no TABs", "AB      C", FCB_NO_TABS, "AB      C\r\n"},
        {"raw", "AB      C", FCB_RAW, "AB      C\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_all_in_service();
        ASSERT_EQ(create_file(kFcbA, "TEXT.DAT", c.attributes).status, kStatusDone);
        ASSERT_EQ(write_line(c.record).status, kStatusDone);
        EXPECT_EQ(host_text("TEXT.DAT").substr(0, c.stored.size() + 1), c.stored + kMark);
        // The line end began a new record, which the next statement starts.
        EXPECT_EQ(file().count(), 0);
        ASSERT_EQ(write_line("Z").status, kStatusDone);
        EXPECT_EQ(file().rec_pos(), c.stored.size());

        ASSERT_EQ(open_file(kFcbA, "TEXT.DAT", c.attributes).status, kStatusDone);
        const Read r = read_line(uint8_t(c.record.size()));
        EXPECT_EQ(r.status, kStatusDone);
        EXPECT_EQ(r.text, c.record);
        EXPECT_EQ(file().count(), 0);
    }
}

TEST_F(RecordsTest, InputRules) {
    const struct {
        const char* what;
        std::string file;
        uint8_t attributes;
        std::vector<uint8_t> lengths;  // of the variables read in one statement
        std::vector<std::string> values;
        std::optional<uint8_t> error;
    } cases[] = {
        {"a TAB reaches the next multiple of 8", "AB\tC\r\n", 0, {4, 5}, {"AB  ", "    C"}, std::nullopt},
        {"a TAB part read stays owed", "A\tBC\r\n", 0, {3, 6}, {"A  ", "     B"}, std::nullopt},
        // The line ends early: what was read stays, later variables are empty.
        {"a short line", "ABCD\r\nNEXT\r\n", 0, {10, 5}, {"ABCD", ""}, std::nullopt},
        {"a CR inside a line is dropped", "A\rB\r\n", 0, {2}, {"AB"}, std::nullopt},
        {"a zero byte inside the text is a character", std::string("A\0B\r\n", 5), 0, {3},
         {std::string("A\0B", 3)}, std::nullopt},
        {"also raw", "A\rB\r\n", FCB_RAW, {2}, {"AB"}, std::nullopt},
        {"raw takes line ends as characters", "AB\nC\tD", FCB_RAW, {6}, {"AB\nC\tD"}, std::nullopt},
        {"a TAB without TABs", "AB\tC\r\n", FCB_NO_TABS, {4}, {}, kernel::ERR_TAB_IN_INPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_all_in_service();
        open_text("TEXT.DAT", c.file + kMark, c.attributes);
        Operands ops(kFcbA);
        ops.no_position();
        for (std::size_t i = 0; i < c.lengths.size(); ++i)
            ops.variable(text_variable(uint16_t(kVar + 0x100 * i), c.lengths[i]));
        ops.open_end();
        const std::string block_before = text_at(kFcbA, fcb::kWorkSize);
        const ServiceResult r = statement(kernel::READ_RECORD, ops);
        if (c.error) {
            EXPECT_EQ(r.status, *c.error);
            EXPECT_EQ(r.continue_at, kErrorAddress);
            EXPECT_EQ(text_at(kFcbA, fcb::kWorkSize), block_before);
            continue;
        }
        EXPECT_EQ(r.status, kStatusDone);
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(value_of(uint16_t(kVar + 0x100 * i)), c.values[i]) << i;
    }
}

TEST_F(RecordsTest, ShortLinesAndTheNextRecord) {
    open_text("TEXT.DAT", std::string("ABCD\r\nNEXT\r\n") + kMark);
    text_variable(kVar, 10);
    text_variable(kVar2, 5, "stale");
    EXPECT_EQ(statement(kernel::READ_RECORD, Operands(kFcbA).no_position().variable(kVar)
                                                 .variable(kVar2).line_end())
                  .status,
              kStatusDone);
    EXPECT_EQ(value_of(kVar), "ABCD");
    EXPECT_EQ(value_of(kVar2), "");
    EXPECT_EQ(read_line(4).text, "NEXT");
}

TEST_F(RecordsTest, TheEndMarkIsMetAgainAndAgain) {
    open_text("TEXT.DAT", std::string("ONE\r\n") + kMark + "junk after the mark");
    EXPECT_EQ(read_line(3).text, "ONE");
    // A field at the mark: FFh, and the mark stays unread.
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(read_line(3).status, kStatusEndOfFile);
        EXPECT_EQ(file().pos(), 5);
        EXPECT_FALSE(file().has(FCB_AT_END));
    }
    // The line skip at the mark sets FCB_AT_END; from then on FFh at once, the fields
    // emptied.
    EXPECT_EQ(statement(kernel::READ_RECORD, Operands(kFcbA).no_position().line_end()).status,
              kStatusDone);
    EXPECT_TRUE(file().has(FCB_AT_END));
    EXPECT_EQ(file().pos(), 5);
    const Read r = read_line(3);
    EXPECT_EQ(r.status, kStatusEndOfFile);
    EXPECT_EQ(r.text, "");
    // Writing on goes over the mark.
    EXPECT_EQ(write_line("TWO").status, kStatusDone);
    EXPECT_EQ(host_text("TEXT.DAT").substr(0, 11), std::string("ONE\r\nTWO\r\n") + kMark);
}

// A field that meets the end mark part way leaves the position on the mark wherever it
// lies, and so does a file that ends without one: every later READ_RECORD returns FFh and
// takes nothing of what lies behind.
TEST_F(RecordsTest, AFieldCutShortByTheEndMarkLeavesThePositionOnIt) {
    const struct {
        const char* what;
        std::string file;
        std::string first;  // what the first field receives
        uint8_t mark_at;
    } cases[] = {
        {"inside a line", "TW\x1AJUNK\r\n", "TW", 2},
        {"after a TAB", "A\t\x1AJUNK\r\n", "A       ", 2},
        {"in the last byte of a block", std::string(249, 'x') + "\x1AJUNK\r\n",
         std::string(249, 'x'), 249},
        {"where a file without a mark ends", "TW", "TW", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_all_in_service();
        open_text("TEXT.DAT", c.file);
        for (int again = 0; again < 3; ++again) {
            constexpr uint16_t kLong = kVar, kAfter = kVar + 0x200;  // apart: 255 bytes of text
            text_variable(kLong, 255);
            text_variable(kAfter, 5, "stale");
            EXPECT_EQ(statement(kernel::READ_RECORD, Operands(kFcbA).no_position().variable(kLong)
                                                         .variable(kAfter).open_end())
                          .status,
                      kStatusEndOfFile);
            EXPECT_EQ(value_of(kLong), again == 0 ? c.first : "");
            EXPECT_EQ(value_of(kAfter), "");
            EXPECT_EQ(file().pos(), c.mark_at);
            EXPECT_EQ(file().cur_block(), 1);
        }
    }
}

TEST_F(RecordsTest, EveryWrittenRecordIsInTheFileWhenTheStatementReturns) {
    // Records of 97 characters: some end inside a block, some cross into the next one, one
    // ends with the last byte of a block, so that its mark begins the next.
    ASSERT_EQ(create_file(kFcbA, "TEXT.DAT").status, kStatusDone);
    std::string expected;
    for (int n = 0; n < 12; ++n) {
        std::string record = std::string(95, char('a' + n));
        if (n == 7) record.resize(69);  // its line feed is the last byte of block 3
        ASSERT_EQ(write_line(record).status, kStatusDone);
        expected += record + "\r\n";
        if (n == 7) {
            ASSERT_EQ(expected.size(), 3 * fs::kBlockSize);
        }
        const std::string on_disk = host_text("TEXT.DAT");
        ASSERT_GE(on_disk.size(), expected.size() + 1) << n;
        EXPECT_EQ(on_disk.substr(0, expected.size() + 1), expected + kMark) << n;
        EXPECT_EQ(on_disk.size() % fs::kBlockSize, 0u);
        EXPECT_EQ(file().cur_block(), expected.size() / fs::kBlockSize + 1) << n;
        EXPECT_EQ(file().pos(), expected.size() % fs::kBlockSize) << n;
    }
    // They read back as written, across the block boundaries.
    ASSERT_EQ(open_file(kFcbA, "TEXT.DAT").status, kStatusDone);
    for (int n = 0; n < 12; ++n) {
        const Read r = read_line(100);
        EXPECT_EQ(r.status, kStatusDone);
        EXPECT_EQ(r.text, std::string(n == 7 ? 69 : 95, char('a' + n))) << n;
    }
    EXPECT_EQ(read_line(10).status, kStatusEndOfFile);
}

// A record that goes on into the next block finds that block as the file holds it when
// the statement runs, though another program grew or cut the file after the service last
// saw its end.
TEST_F(RecordsTest, AFileChangedElsewhereBetweenStatements) {
    const std::string first = std::string(240, 'a') + "\r\n";  // its mark at byte 242
    const std::string block = first + kMark + std::string(7, '\0');
    const struct {
        const char* what;
        int blocks_seen;    // how long the file was when the service last saw it
        std::string file;   // as the other program leaves it
        std::string after;  // the file after the record "bcdefghij"
    } cases[] = {
        {"grown by a block", 1, block + std::string(250, 'X'),
         first + "bcdefghij\r\n" + kMark + std::string(246, 'X')},
        {"cut to its first block", 2, block,
         first + "bcdefghij\r\n" + kMark + std::string(246, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_all_in_service();
        ASSERT_EQ(create_file(kFcbA, "TEXT.DAT").status, kStatusDone);
        if (c.blocks_seen == 2) {
            ASSERT_EQ(write_line(std::string(250, 'z')).status, kStatusDone);
            ASSERT_EQ(open_file(kFcbA, "TEXT.DAT").status, kStatusDone);
        }
        ASSERT_EQ(write_line(first.substr(0, 240)).status, kStatusDone);
        write_file(host("TEXT.DAT"), c.file);
        ASSERT_EQ(write_line("bcdefghij").status, kStatusDone);
        EXPECT_EQ(host_text("TEXT.DAT"), c.after);
    }
}

TEST_F(RecordsTest, TheLastByteOfABlock) {
    // A sequential file writes the full block at once and goes on in the next one.
    ASSERT_EQ(create_file(kFcbA, "TEXT.DAT").status, kStatusDone);
    ASSERT_EQ(statement(kernel::WRITE_RECORD,
                        Operands(kFcbA).no_position().literal(std::string(250, 'x')).open_end())
                  .status,
              kStatusDone);
    EXPECT_EQ(host_text("TEXT.DAT"), std::string(250, 'x') + kMark + std::string(249, '\0'));
    EXPECT_EQ(file().cur_block(), 2);
    EXPECT_EQ(file().pos(), 0);

    // A random record stays at its last byte, which the 251st character replaces.
    write_file(host("RAND.DAT"), "");
    ASSERT_EQ(open_file(kFcbB, "RAND.DAT", FCB_RANDOM).status, kStatusDone);
    ASSERT_EQ(statement(kernel::WRITE_RECORD,
                        Operands(kFcbB).count(0).literal(std::string(250, 'y') + "z").line_end())
                  .status,
              kStatusDone);
    EXPECT_EQ(host_text("RAND.DAT"), std::string(249, 'y') + "z");
    EXPECT_EQ(fcb(kFcbB).pos(), 249);
}

TEST_F(RecordsTest, RandomRecordsAndColumns) {
    write_file(host("RAND.DAT"), lettered_blocks(3));
    ASSERT_EQ(open_file(kFcbA, "RAND.DAT", FCB_RANDOM).status, kStatusDone);
    const struct {
        uint16_t column;
        uint8_t pos;  // where the column puts the character
    } cases[] = {{0, 0}, {44, 44}, {300, 44}, {249, 249}, {250, 249}, {252, 249}, {511, 249}};
    std::string expected = lettered_blocks(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_EQ(statement(kernel::WRITE_RECORD,
                            Operands(kFcbA).count(1).count(c.column).literal("#").open_end())
                      .status,
                  kStatusDone);
        expected[250 + c.pos] = '#';
        EXPECT_EQ(host_text("RAND.DAT"), expected);
    }
    // Reading stops at a line feed, a mark or the end of the block; the next read of the
    // record begins it again.
    expected.replace(500, 6, "ab\ncd\x1A");
    close_all_in_service();  // the file is this session's alone while it is open
    write_file(host("RAND.DAT"), expected);
    ASSERT_EQ(open_file(kFcbA, "RAND.DAT", FCB_RANDOM).status, kStatusDone);
    const struct {
        uint16_t record;
        uint8_t length;
        std::string text;
    } reads[] = {{2, 5, "ab"}, {0, 250, std::string(250, 'A')}, {2, 1, "a"}};
    for (const auto& r : reads) {
        text_variable(kVar, r.length);
        EXPECT_EQ(statement(kernel::READ_RECORD,
                            Operands(kFcbA).count(r.record).variable(kVar).line_end())
                      .status,
                  kStatusDone);
        EXPECT_EQ(value_of(kVar), r.text);
    }
}

TEST_F(RecordsTest, RandomRecordsPastTheLastBlock) {
    write_file(host("RAND.DAT"), lettered_blocks(2));
    write_file(host("OTHER.DAT"), std::string("other\r\n") + kMark);
    ASSERT_EQ(open_file(kFcbB, "OTHER.DAT").status, kStatusDone);
    ASSERT_EQ(open_file(kFcbA, "RAND.DAT", FCB_RANDOM).status, kStatusDone);
    // A record past the end reads as an empty block: zero bytes, status 00h.
    text_variable(kVar, 4);
    EXPECT_EQ(statement(kernel::READ_RECORD, Operands(kFcbA).count(4).variable(kVar).line_end())
                  .status,
              kStatusDone);
    EXPECT_EQ(value_of(kVar), std::string(4, '\0'));
    // Written, it lands in its own block; the blocks between read as zeros.
    ASSERT_EQ(statement(kernel::WRITE_RECORD, Operands(kFcbA).count(4).literal("five").line_end())
                  .status,
              kStatusDone);
    std::string expected = lettered_blocks(2) + std::string(500, '\0') + "five";
    EXPECT_EQ(host_text("RAND.DAT").substr(0, expected.size()), expected);

    // After the whole last record is read, the next one past the end is where writing
    // goes on, never over the record read.
    text_variable(kVar, 250);
    ASSERT_EQ(statement(kernel::READ_RECORD, Operands(kFcbA).count(4).variable(kVar).open_end())
                  .status,
              kStatusDone);
    EXPECT_EQ(file().pos(), 250);
    ASSERT_EQ(statement(kernel::WRITE_RECORD, Operands(kFcbA).no_position().literal("six")
                                                  .line_end())
                  .status,
              kStatusDone);
    EXPECT_EQ(file().cur_block(), 6);
    expected += std::string(246, '\0') + "six";
    EXPECT_EQ(host_text("RAND.DAT").substr(0, expected.size()), expected);
    // The other file was never touched, and its block is still its own.
    EXPECT_EQ(host_text("OTHER.DAT"), std::string("other\r\n") + kMark);
    text_variable(kVar, 5);
    EXPECT_EQ(statement(kernel::READ_RECORD, Operands(kFcbB).no_position().variable(kVar)
                                                 .line_end())
                  .status,
              kStatusDone);
    EXPECT_EQ(value_of(kVar), "other");
}

TEST_F(RecordsTest, RewriteInPlace) {
    const struct {
        const char* what;
        uint8_t attributes;
        std::string file;
        Operands items;  // after the record position
        std::string after;
    } cases[] = {
        {"the record read last", 0, "one\r\ntwo\r\nsix\r\n",
         Operands(0).literal("TWO").line_end(), "one\r\nTWO\r\nsix\r\n"},
        {"a column keeps the characters before it", FCB_RAW, "one\r\nabcdef\r\nsix\r\n",
         Operands(0).count(3).literal("XY").open_end(), "one\r\nabcXYf\r\nsix\r\n"},
        {"also without TABs", FCB_NO_TABS, "one\r\nabcdef\r\nsix\r\n",
         Operands(0).count(2).literal("XYZ").line_end(), "one\r\nabXYZf\r\nsix\r\n"},
        // A blank that is held back is taken again: the column is reached all the same.
        {"blanks kept in a text file", 0, "one\r\nab  ef\r\nsix\r\n",
         Operands(0).count(4).literal("XY").line_end(), "one\r\nab  XY\r\nsix\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_all_in_service();
        open_text("TEXT.DAT", c.file + kMark, c.attributes);
        read_line(3);
        read_line(3);
        const uint8_t pos_after_read = file().pos();
        Operands ops(kFcbA);
        ops.no_position();
        const auto& items = c.items.bytes();
        for (std::size_t i = 2; i < items.size(); ++i) ops.byte(items[i]);
        ASSERT_EQ(statement(kernel::REWRITE_RECORD, ops).status, kStatusDone);
        EXPECT_EQ(host_text("TEXT.DAT").substr(0, c.after.size() + 1), c.after + kMark);
        // The file goes on after the record that was read.
        EXPECT_EQ(file().pos(), pos_after_read);
        EXPECT_EQ(read_line(3).text, "six");
    }
    // A random record, chosen by its position operand.
    write_file(host("RAND.DAT"), lettered_blocks(3));
    ASSERT_EQ(open_file(kFcbA, "RAND.DAT", FCB_RANDOM).status, kStatusDone);
    ASSERT_EQ(statement(kernel::REWRITE_RECORD,
                        Operands(kFcbA).count(2).count(10).literal("xy").line_end())
                  .status,
              kStatusDone);
    std::string expected = lettered_blocks(3);
    expected.replace(510, 2, "xy");
    EXPECT_EQ(host_text("RAND.DAT"), expected);
}

TEST_F(RecordsTest, EndFileAndBlanksHeldBack) {
    ASSERT_EQ(create_file(kFcbA, "TEXT.DAT").status, kStatusDone);
    // "/" keeps the record open, and the blanks held back stay owed; the mark goes in
    // front of them.
    ASSERT_EQ(statement(kernel::WRITE_RECORD,
                        Operands(kFcbA).no_position().literal("AB  ").open_end())
                  .status,
              kStatusDone);
    EXPECT_EQ(host_text("TEXT.DAT").substr(0, 3), std::string("AB") + kMark);
    EXPECT_EQ(file().blanks(), 2);
    EXPECT_EQ(file().count(), 4);
    // END_FILE writes them, then the mark, and goes past it.
    ASSERT_EQ(statement(kernel::END_FILE, Operands(kFcbA).no_position()).status, kStatusDone);
    EXPECT_EQ(host_text("TEXT.DAT").substr(0, 5), std::string("AB  ") + kMark);
    EXPECT_EQ(file().pos(), 5);
    EXPECT_EQ(file().blanks(), 0);
}

TEST_F(RecordsTest, OperandErrorsLeaveTheBlockAsItWas) {
    open_text("TEXT.DAT", std::string("ABCDEF\r\n") + kMark);
    text_variable(kVar, 3);
    const struct {
        const char* what;
        uint8_t opcode;
        Operands ops;
        uint8_t error;
    } cases[] = {
        {"read: a literal", kernel::READ_RECORD, Operands(kFcbA).no_position().literal("x"),
         kernel::ERR_BAD_OPERAND},
        {"read: a column passed", kernel::READ_RECORD,
         Operands(kFcbA).no_position().variable(kVar).count(2).line_end(),
         kernel::ERR_TAB_BACKWARD},
        {"write: a column in a text file", kernel::WRITE_RECORD,
         Operands(kFcbA).no_position().count(3).line_end(), kernel::ERR_BAD_OPERAND},
        {"write: a position in a text file", kernel::WRITE_RECORD,
         Operands(kFcbA).count(3).line_end(), kernel::ERR_NOT_RANDOM_FILE},
        {"write: an unknown item", kernel::WRITE_RECORD, Operands(kFcbA).no_position().byte(0x30),
         kernel::ERR_BAD_OPERAND},
        {"rewrite: a column passed", kernel::REWRITE_RECORD,
         Operands(kFcbA).no_position().literal("ABCD").count(3).line_end(),
         kernel::ERR_TAB_BACKWARD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string block_before = text_at(kFcbA, fcb::kWorkSize);
        const ServiceResult r = statement(c.opcode, c.ops);
        EXPECT_EQ(r.status, c.error);
        EXPECT_EQ(r.continue_at, kErrorAddress);
        EXPECT_EQ(text_at(kFcbA, fcb::kWorkSize), block_before);
        EXPECT_EQ(host_text("TEXT.DAT").substr(0, 9), std::string("ABCDEF\r\n") + kMark);
    }
}

// Many records of random length, blanks among letters, written through a literal and a
// variable and read back into two variables: the file holds each as the compression rule
// says (a blank that reaches a multiple of 8 ends a TAB, other blanks are held until a
// character follows), across block boundaries, and reads back as written.
TEST_F(RecordsTest, RandomRecordsWrittenAndReadBack) {
    std::mt19937 random(20240613);
    const auto stored = [](const std::string& record, bool compress) {
        std::string out;
        int count = 0, held = 0;
        for (const char c : record) {
            ++count;
            if (compress && c == ' ') {
                if (count % 8 != 0) {
                    ++held;
                } else {
                    held = 0;
                    out += '\t';
                }
                continue;
            }
            out.append(std::size_t(held), ' ');
            held = 0;
            out += c;
        }
        return out.append(std::size_t(held), ' ') + "\r\n";
    };
    for (const uint8_t attributes : {uint8_t(0), FCB_NO_TABS, FCB_RAW}) {
        SCOPED_TRACE(int(attributes));
        close_all_in_service();
        ASSERT_EQ(create_file(kFcbA, "TEXT.DAT", attributes).status, kStatusDone);
        std::vector<std::string> records;
        std::string expected;
        for (int n = 0; n < 150; ++n) {
            std::string record(random() % 201, ' ');
            for (char& c : record)
                if (random() % 3 != 0) c = char('a' + random() % 26);
            const std::size_t split = random() % (record.size() + 1);
            text_variable(kVar, uint8_t(record.size() - split), record.substr(split));
            Operands ops(kFcbA);
            ops.no_position().literal(record.substr(0, split));
            if (split < record.size()) ops.variable(kVar);
            ASSERT_EQ(statement(kernel::WRITE_RECORD, ops.line_end()).status, kStatusDone) << n;
            records.push_back(record);
            expected += stored(record, attributes == 0);
        }
        ASSERT_EQ(host_text("TEXT.DAT").substr(0, expected.size() + 1), expected + kMark);
        if (attributes == FCB_RAW) continue;  // a raw file reads its line ends as characters
        ASSERT_EQ(open_file(kFcbA, "TEXT.DAT", attributes).status, kStatusDone);
        for (const std::string& record : records) {
            const uint8_t first = uint8_t(random() % (record.size() + 1));
            text_variable(kVar, first);
            text_variable(kVar2, 255);
            ASSERT_EQ(statement(kernel::READ_RECORD, Operands(kFcbA).no_position().variable(kVar)
                                                         .variable(kVar2).line_end())
                          .status,
                      kStatusDone);
            EXPECT_EQ(value_of(kVar) + value_of(kVar2), record);
        }
    }
}

// Text files made elsewhere: line feeds without CR, no end mark, and a last line that may
// lack its line end. The text ends where the file's bytes end.
TEST_F(RecordsTest, ATextFileWithoutAMarkEndsWithItsBytes) {
    const std::string full_block = std::string(247, 'f') + "\r\n" + "g";  // 250 bytes
    const struct {
        const char* what;
        std::string file;
        std::vector<std::string> lines;  // read with status 00h
        std::string last;                // the characters that came with status FFh
        std::string appended;            // the file after a record written at its end
    } cases[] = {
        {"line ends", "one\ntwo\n", {"one", "two"}, "", "one\ntwo\nNEW\r\n\x1A"},
        {"a last line without its end", "one\ntwo", {"one"}, "two", "one\ntwoNEW\r\n\x1A"},
        {"a whole block", std::string(248, 'f') + "\r\n", {std::string(248, 'f')}, "",
         std::string(248, 'f') + "\r\n" + "NEW\r\n\x1A"},
        {"a whole block and a line begun", full_block, {std::string(247, 'f')}, "g",
         full_block + "NEW\r\n\x1A"},
        {"an end mark", "one\r\n\x1A", {"one"}, "", "one\r\nNEW\r\n\x1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_all_in_service();
        open_text("HOST.TXT", c.file);
        for (const std::string& line : c.lines) {
            const Read r = read_line(250);
            EXPECT_EQ(r.status, kStatusDone);
            EXPECT_EQ(r.text, line);
        }
        const Read last = read_line(250);
        EXPECT_EQ(last.status, kStatusEndOfFile);
        EXPECT_EQ(last.text, c.last);
        EXPECT_EQ(read_line(250).status, kStatusEndOfFile);  // and it stays there
        EXPECT_EQ(statement(kernel::READ_RECORD, Operands(kFcbA).no_position().line_end()).status,
                  kStatusDone);
        EXPECT_TRUE(file().has(FCB_AT_END));

        ASSERT_EQ(write_line("NEW").status, kStatusDone);
        const std::string on_disk = host_text("HOST.TXT");
        EXPECT_EQ(on_disk.substr(0, c.appended.size()), c.appended);
        EXPECT_EQ(on_disk.size() % fs::kBlockSize, 0u);
    }
}

// As a key statement ends: it puts the data file at a record in module data, writes its
// own block back, names the data file's block in the FCB slot that follows and goes on as
// READ_RECORD or WRITE_RECORD.
uint16_t g_record_pos = 0;
ServiceResult go_on_as(FileStatement& st, uint8_t opcode) {
    const uint16_t data_file = st.work().link();
    FileControlBlock d(st.rt, data_file);
    d.set_pos(uint8_t(g_record_pos));
    d.set_rec_pos(uint8_t(g_record_pos));
    d.set_count(0);
    st.write_back();
    for (int i = 0; i < 3; ++i) (void)st.fetch_operand();  // passed over
    st.rt.set_code16(st.operand_position(), data_file);
    return st.redispatch(opcode);
}
ServiceResult go_on_reading(FileStatement& st) { return go_on_as(st, kernel::READ_RECORD); }
ServiceResult go_on_writing(FileStatement& st) { return go_on_as(st, kernel::WRITE_RECORD); }

TEST_F(RecordsTest, AKeyStatementGoesOnAsARecordStatement) {
    open_text("TEXT.DAT", std::string("one\r\ntwo\r\n") + kMark);
    FileControlBlock index = data_file(kFcbB, "TEXT.IDX", FCB_OPEN | FCB_INDEX);
    index.set_link(kFcbA);
    constexpr uint8_t kIndexStatement = SF_MUST_BE_OPEN | SF_INDEX;
    text_variable(kVar, 3);
    // The read part: three bytes, the FCB slot, then READ_RECORD's operands.
    Operands read(kFcbB);
    read.byte(0).byte(0).byte(0).word(0).no_position().variable(kVar).line_end();
    g_record_pos = 5;
    ServiceResult r = run(kernel::FIND_KEY, {go_on_reading, 0, kIndexStatement}, read.bytes());
    EXPECT_EQ(r.status, kStatusDone);
    EXPECT_EQ(value_of(kVar), "two");
    EXPECT_EQ(consumed(), read.bytes().size());
    // The write part, over the end mark.
    Operands write(kFcbB);
    write.byte(0).byte(0).byte(0).word(0).no_position().literal("six").line_end();
    g_record_pos = 10;
    r = run(kernel::APPEND_RECORD, {go_on_writing, 0, kIndexStatement}, write.bytes());
    EXPECT_EQ(r.status, kStatusDone);
    EXPECT_EQ(host_text("TEXT.DAT").substr(0, 16), std::string("one\r\ntwo\r\nsix\r\n") + kMark);
    EXPECT_EQ(file().rec_pos(), 10);
}

TEST_F(RecordsTest, OwnBufferAndNoCache) {
    const std::string text = std::string("one\r\ntwo\r\n") + kMark;
    const struct {
        uint8_t attributes;
        uint64_t reads_per_statement;
        bool shared_buffers_used;
    } cases[] = {{0, 0, true}, {FCB_NO_CACHE, 1, true}, {FCB_OWN_BUFFER, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.attributes));
        close_all_in_service();
        open_text("TEXT.DAT", text, c.attributes);
        fs::BlockBuffer(rt(), fs::area::kSharedBufferA).mark_empty();
        fs::BlockBuffer(rt(), fs::area::kSharedBufferB).mark_empty();
        uint64_t before = reads();
        EXPECT_EQ(read_line(3).text, "one");
        before = reads();
        EXPECT_EQ(read_line(3).text, "two");
        EXPECT_EQ(reads() - before, c.reads_per_statement);
        ASSERT_EQ(write_line("six").status, kStatusDone);
        EXPECT_EQ(host_text("TEXT.DAT").substr(0, 16), std::string("one\r\ntwo\r\nsix\r\n") + kMark);
        const bool shared_used = fs::BlockBuffer(rt(), fs::area::kSharedBufferA).tag() != fs::kEmptyTag ||
                                 fs::BlockBuffer(rt(), fs::area::kSharedBufferB).tag() != fs::kEmptyTag;
        EXPECT_EQ(shared_used, c.shared_buffers_used);
    }
}

}  // namespace
}  // namespace korvante::datafile::testing
