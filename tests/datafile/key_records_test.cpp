// The key statements that go on as record statements on the data file: FIND_KEY with a
// read part, and APPEND_RECORD with its write part, with ADD_KEY entering the new record.

#include <gtest/gtest.h>

#include <string>

#include "index_fixture.h"

namespace korvante::datafile::testing {
namespace {

constexpr uint16_t kLineVar = 0x2800, kLineText = 0x2840;
constexpr uint16_t kDataErrorAddress = 0x4800;

class KeyRecordsTest : public IndexTest {
protected:
    // Lines "KEY text" of about 60 characters, so that some cross a block boundary.
    void index_of(const std::vector<std::string>& keys) {
        std::string text;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::string line = keys[i] + " " + std::string(50, char('a' + i)) + std::to_string(i);
            lines_.push_back(line);
            places_.push_back({uint16_t(text.size() / 250 + 1), uint8_t(text.size() % 250)});
            text += line + "\r\n";
        }
        write_file(host("DATA.TXT"), text + '\x1a');
        create_index(3);
        ASSERT_EQ(open_index().status, kStatusDone);
        data_block().set_error_addr(kDataErrorAddress);
    }
    Bytes line_into_variable() {
        descriptor(kLineVar, 0, kLineText, 80);
        mem().fill(kernel::seg::kData, kLineText, 80, '.');
        return read_part(variable(kLineVar) + Bytes{operand::kLineEnd});
    }
    std::string line_read() { return text_at(kLineText, rt().data8(kLineVar + 3)); }

    std::vector<std::string> lines_;
    std::vector<Place> places_;
};

TEST_F(KeyRecordsTest, FindsAKeyAndReadsItsRecord) {
    index_of({"CCC", "AAA", "BBB", "DDD", "EEE"});  // EEE's record crosses into block 2
    ASSERT_EQ(places_[4].block, 1);
    ASSERT_GT(places_[4].position + lines_[4].size(), 250u);
    for (const std::size_t record : {1u, 4u, 0u}) {
        SCOPED_TRACE(lines_[record]);
        const Bytes operands = literal(lines_[record].substr(0, 3)) + line_into_variable();
        EXPECT_EQ(find(operands).status, kStatusDone);
        EXPECT_EQ(consumed(), 2 + operands.size());
        EXPECT_EQ(line_read(), lines_[record]);
        EXPECT_EQ(data_block().rec_block(), places_[record].block);
        EXPECT_EQ(data_block().rec_pos(), places_[record].position);
    }
}

TEST_F(KeyRecordsTest, WalksTheRecordsInKeyOrderToTheEnd) {
    index_of({"CCC", "AAA", "BBB"});
    const std::size_t order[] = {1, 2, 0};
    for (const std::size_t record : order) {
        EXPECT_EQ(find(Bytes{operand::kNone} + line_into_variable()).status, kStatusDone);
        EXPECT_EQ(line_read(), lines_[record]);
    }
    // The end of the index: the read part ends at once with FFh, again and again, and
    // without a read part the status is 80h.
    for (int i = 0; i < 2; ++i) {
        const Bytes operands = Bytes{operand::kNone} + line_into_variable();
        EXPECT_EQ(find(operands).status, kStatusEndOfFile);
        EXPECT_EQ(consumed(), 2 + operands.size());
        EXPECT_EQ(line_read(), "");
    }
    EXPECT_EQ(find_next().status, kStatusNothing);
}

TEST_F(KeyRecordsTest, HandsTheKeyBackAndReadsTheRecord) {
    index_of({"CCC", "AAA", "BBB"});
    constexpr uint16_t kKeyVar = 0x2A00, kKeyText = 0x2A10;
    descriptor(kKeyVar, 0, kKeyText, 3);
    const Bytes operands = literal("B") + variable(kKeyVar) + line_into_variable();
    EXPECT_EQ(find(operands).status, kStatusDone);
    EXPECT_EQ(consumed(), 2 + operands.size());
    EXPECT_EQ(text_at(kKeyText, 3), "BBB");
    EXPECT_EQ(line_read(), lines_[2]);
}

TEST_F(KeyRecordsTest, AReadPartFailsAtTheDataFilesErrorAddress) {
    struct Case {
        const char* name;
        uint8_t data_state;
        uint8_t error;
    };
    const Case cases[] = {
        {"data file not open", 0, kernel::ERR_FILE_NOT_OPEN},
        {"an index where the data file should be", FCB_OPEN | FCB_INDEX, kernel::ERR_FILE_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close_all_in_service();
        index_of({"CCC", "AAA", "BBB"});
        data_block().set_state(c.data_state);
        const kernel::ServiceResult r = find(literal("BBB") + line_into_variable());
        EXPECT_EQ(r.status, c.error);
        EXPECT_EQ(r.continue_at, kDataErrorAddress);
        // The index stands at the entry found all the same.
        EXPECT_EQ(current_key(3), "BBB");
        EXPECT_EQ(index_block().entry_pending(), 0);
    }
}

class AppendTest : public KeyRecordsTest {
protected:
    // APPEND_RECORD with a write part of one literal and the line end.
    kernel::ServiceResult append(const std::string& text) {
        return key_statement(kernel::APPEND_RECORD,
                             Bytes{1, 2, 3, 4, 5, 0, 0, operand::kNone} + literal(text) +
                                 Bytes{operand::kLineEnd});
    }
    uint16_t header_data_end() {
        const std::string f = read_file(host("INDEX.IDX"));
        return uint16_t(uint8_t(f[4]) | uint8_t(f[5]) << 8);
    }
};

TEST_F(AppendTest, WritesOverTheEndMarkAndTheKeyEntersTheRecord) {
    index_of({"CCC", "AAA", "BBB", "DDD"});  // the mark in block 1
    const std::string before = read_file(host("DATA.TXT"));
    const uint64_t writes_before = writes();
    EXPECT_EQ(append("ABC.the.new.record").status, kStatusDone);
    EXPECT_EQ(writes() - writes_before, 1u);  // the data block; the header names it still
    const std::string after = read_file(host("DATA.TXT"));
    const std::size_t end = before.find('\x1a');
    EXPECT_EQ(after.substr(0, end + 21), before.substr(0, end) + "ABC.the.new.record\r\n\x1a");
    const Place appended{1, uint8_t(end)};
    EXPECT_EQ(data_place(), appended);

    EXPECT_EQ(key_statement(kernel::ADD_KEY, literal("ABC")).status, kStatusDone);
    EXPECT_EQ(find(literal("ABC") + line_into_variable()).status, kStatusDone);
    EXPECT_EQ(line_read(), "ABC.the.new.record");
    EXPECT_EQ(data_place(), appended);
    EXPECT_EQ(faults(), "");
}

// The block APPEND_RECORD writes into may lie in the other shared buffer too, read there
// by an earlier statement; that copy goes, so that no later read takes the block as it
// was before the record.
TEST_F(AppendTest, LeavesNoOldCopyOfTheBlockItWritesInto) {
    index_of({"AAA", "BBB", "CCC", "DDD", "EEE"});  // EEE crosses into block 2, the mark's
    ASSERT_EQ(find(literal("EEE") + line_into_variable()).status, kStatusDone);  // block 2 in B
    ASSERT_EQ(find(literal("AAA") + line_into_variable()).status, kStatusDone);  // block 1 in A
    ASSERT_EQ(append("ZZZ.the.new.record").status, kStatusDone);  // block 2 read into A again
    ASSERT_EQ(key_statement(kernel::ADD_KEY, literal("ZZZ")).status, kStatusDone);  // A emptied
    EXPECT_EQ(find(literal("ZZZ") + line_into_variable()).status, kStatusDone);
    EXPECT_EQ(line_read(), "ZZZ.the.new.record");
}

TEST_F(AppendTest, TheHeaderFollowsTheEndMarkIntoALaterBlock) {
    index_of({"CCC", "AAA"});
    ASSERT_EQ(header_data_end(), 1);
    // Records added to the data file elsewhere: its mark now lies in block 3.
    std::string data = read_file(host("DATA.TXT"));
    data.pop_back();
    data += std::string(600, 'x') + "\r\n\x1a";
    write_file(host("DATA.TXT"), data);
    EXPECT_EQ(append("ZZZ last").status, kStatusDone);
    EXPECT_EQ(header_data_end(), 3);
    EXPECT_EQ(index_block().data_end(), 3);
    EXPECT_EQ(data_block().rec_block(), 3);
    EXPECT_EQ(read_file(host("DATA.TXT")).substr(data.size() - 1, 11), "ZZZ last\r\n\x1a");
    // The next one finds the mark where the header says.
    const uint64_t writes_before = writes();
    EXPECT_EQ(append("ZZZ after").status, kStatusDone);
    EXPECT_EQ(writes() - writes_before, 1u);
}

TEST_F(AppendTest, WhereTheDataFileEnds) {
    struct Case {
        const char* name;
        std::string data;       // the data file
        uint8_t data_state;     // of its block, besides FCB_OPEN
        std::optional<uint8_t> error;
        std::string after;      // the data file afterwards
    };
    const std::string full(248, 'a');
    const Case cases[] = {
        {"a text without a mark ends where its bytes end", "AAA one\r\n", 0, std::nullopt,
         "AAA one\r\nNEW\r\n\x1a"},
        {"a full last block without a mark", full + "\r\n", 0, kernel::ERR_DATA_READ,
         full + "\r\n"},
        {"a random data file", "AAA one\r\n\x1a", FCB_RANDOM, kernel::ERR_RANDOM_DATA_FILE,
         "AAA one\r\n\x1a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close_all_in_service();
        index_of({"AAA"});
        write_file(host("DATA.TXT"), c.data);
        data_block().set_state(uint8_t(FCB_OPEN | c.data_state));
        const kernel::ServiceResult r = append("NEW");
        if (c.error) {
            EXPECT_EQ(r.status, *c.error);
            EXPECT_EQ(r.continue_at, kErrorAddress);
        } else {
            EXPECT_EQ(r.status, kStatusDone);
        }
        EXPECT_EQ(read_file(host("DATA.TXT")).substr(0, c.after.size()), c.after);
    }
}

}  // namespace
}  // namespace korvante::datafile::testing
