// LOCK_CONTROL and MARK_RECORD.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile/lock_and_mark.h"
#include "frame_fixture.h"
#include "kernel/memory_image.h"
#include "kernel/opcodes.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;
using kernel::ServiceResult;

// The low four bits of the opcode pick the row, so the table's order has to follow the opcode
// numbers.
const FileStatementRow& lock_row() { return kFileStatementTable[kernel::LOCK_CONTROL & 0x0F]; }
const FileStatementRow& mark_row() { return kFileStatementTable[kernel::MARK_RECORD & 0x0F]; }

// The expected positions below are byte offsets into this text: the first line begins at 0, the C
// after the TAB is at 3, the second line begins at 7 and the 1Ah stands at 15.
class LockTest : public FrameTest {
protected:
    LockTest() {
        write_file(host("TEXT.DAT"), "AB\tCD\r\nEFGHIJ\r\n\x1A");
        open_in_service("TEXT.DAT");
    }
    // Operand bytes as the statement expects them: the FileControlBlock's address, low byte first,
    // then the mode.
    std::vector<uint8_t> lock(uint8_t mode, std::initializer_list<uint8_t> rest) {
        std::vector<uint8_t> bytes = {lo(kFcbA), hi(kFcbA), mode};
        for (const uint8_t b : rest) bytes.push_back(b);
        return bytes;
    }
};

TEST_F(LockTest, ModesZeroAndOneSwitchTheSharedFileTranslation) {
    // No flags are set, FCB_OPEN included: modes 0 and 1 are expected to work without it.
    data_file(kFcbA, "TEXT.DAT", 0x00);
    for (const uint8_t locked : {uint8_t(0x00), uint8_t(0x01), uint8_t(0xFF)}) {
        rt().set_data8(kernel::cell::kInputLocked, locked);
        EXPECT_EQ(run(kernel::LOCK_CONTROL, lock_row(), lock(0, {})).status, kStatusDone);
        // Mode 0 takes over the kInputLocked cell unchanged, whatever its value.
        EXPECT_EQ(frame().share_mode, locked);
        EXPECT_EQ(run(kernel::LOCK_CONTROL, lock_row(), lock(1, {})).status, kStatusDone);
        EXPECT_EQ(frame().share_mode, kShareOff);
    }
    // A shared file asks for exclusive use, which no server here grants.
    frame().share_mode = 0x00;
    data_file(kFcbA, "TEXT.DAT", 0x00).set_kind(KIND_SHARED);
    EXPECT_EQ(error_of(kernel::LOCK_CONTROL, lock_row(), {lo(kFcbA), hi(kFcbA), 1}),
              kernel::ERR_FILE_REQUEST);
    // The mode 1 setting is expected even though the statement ends in an error.
    EXPECT_EQ(frame().share_mode, kShareOff);
}

TEST_F(LockTest, AFieldLockIsAskedForAndThePositionKept) {
    constexpr uint8_t q = operand::kQuote, end = operand::kLineEnd;
    const struct {
        const char* what;
        std::vector<uint8_t> operands;
        uint8_t status;
        uint16_t block;
        uint8_t lock_pos, first, second;
        uint8_t pos_after;  // in the FileControlBlock
    } cases[] = {
        {"mode 2, nothing more", lock(2, {0xFF, end}), kStatusNothing, 1, 6 + 15, 0x00, 0xFF, 15},
        {"mode 3: the record's start", lock(3, {0xFF, q, 'X', q, q, q, end}), kStatusNothing,
         1, 6 + 7, 'X', q, 15},
        {"a column past a TAB", lock(2, {0xFF, 0x50, 5, 0, q, 'Y', 'Z', q, end}),
         kStatusNothing, 1, 6 + 3, 'Y', 0xFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileControlBlock b = data_file(kFcbA, "TEXT.DAT");
        // The record start differs from the position 15 of the first two cases, so mode 2 (6 + 15)
        // and mode 3 (6 + 7) give different lock positions.
        b.set_rec_pos(7);
        b.set_pos(c.pos_after);
        EXPECT_EQ(run(kernel::LOCK_CONTROL, lock_row(), c.operands).status, c.status);
        EXPECT_EQ(consumed(), c.operands.size());
        EXPECT_EQ(req().command(), fs::FCMD_LOCK_FIELD);
        EXPECT_EQ(req().block(), c.block);
        EXPECT_EQ(req().lock_pos(), c.lock_pos);
        EXPECT_EQ(req().lock_first(), c.first);
        EXPECT_EQ(req().lock_second(), c.second);
        // Finding the column must not move the file: the third case locks at byte 3 but still
        // stands at 0.
        EXPECT_EQ(b.pos(), c.pos_after);
        EXPECT_EQ(b.cur_block(), 1);
        // Stepping over the TAB must leave no pending blanks for a later statement.
        EXPECT_EQ(b.blanks(), 0);
    }
}

TEST_F(LockTest, ALineShorterThanTheColumnEndsTheStatementLikeAShortField) {
    FileControlBlock b = data_file(kFcbA, "TEXT.DAT");
    const std::vector<uint8_t> operands =
        lock(2, {0xFF, 0x50, 12, 0, operand::kQuote, 'X', operand::kQuote, operand::kLineEnd});
    // Column 12 lies beyond "AB TAB CD", so the status is kStatusDone, where a lock that is asked
    // for gives kStatusNothing.
    EXPECT_EQ(run(kernel::LOCK_CONTROL, lock_row(), operands).status, kStatusDone);
    EXPECT_EQ(consumed(), operands.size());
    EXPECT_NE(req().command(), fs::FCMD_LOCK_FIELD);  // nothing asked
    EXPECT_EQ(b.pos(), 7);                              // past the line feed
    EXPECT_EQ(b.count(), 0);

    b.set_pos(0);
    // This form takes kLineEnd as its end but not kEnd, and the refusal leaves the position alone.
    EXPECT_EQ(error_of(kernel::LOCK_CONTROL, lock_row(), lock(2, {0xFF, operand::kEnd})),
              kernel::ERR_BAD_OPERAND);
    EXPECT_EQ(b.pos(), 0);
}

TEST_F(LockTest, MarkRecordSavesAndReturnsToTheRecordStart) {
    FileControlBlock b = data_file(kFcbA, "TEXT.DAT", FCB_OPEN | FCB_AT_END);
    // The record start (1, 7) differs from the current place (3, 40), which shows which of the two
    // gets marked.
    b.set_rec_block(1);
    b.set_rec_pos(7);
    b.set_cur_block(3);
    b.set_pos(40);
    b.set_count(5);
    b.set_blanks(2);
    const std::string before = text_at(kFcbA, fcb::kWorkSize);
    EXPECT_EQ(run(kernel::MARK_RECORD, mark_row(), {lo(kFcbA), hi(kFcbA), 1}).status,
              kStatusDone);
    EXPECT_EQ(text_at(kFcbA, fcb::kWorkSize), before);  // no mark yet: nothing changes

    EXPECT_EQ(run(kernel::MARK_RECORD, mark_row(), {lo(kFcbA), hi(kFcbA), 0}).status,
              kStatusDone);
    EXPECT_EQ(b.mark_block(), 1);
    EXPECT_EQ(b.mark_pos(), 7);
    // Moving the record start proves that the return uses the saved mark.
    b.set_rec_block(2);
    b.set_rec_pos(9);
    EXPECT_EQ(run(kernel::MARK_RECORD, mark_row(), {lo(kFcbA), hi(kFcbA), 0xFF}).status,
              kStatusDone);
    EXPECT_EQ(b.cur_block(), 1);
    EXPECT_EQ(b.pos(), 7);
    // Only block and position go back; the end flag, count and blanks stay as they were.
    EXPECT_TRUE(b.has(FCB_AT_END));
    EXPECT_EQ(b.count(), 5);
    EXPECT_EQ(b.blanks(), 2);
    EXPECT_EQ(reads(), 0u);  // the next statement brings the block in
}

}  // namespace
}  // namespace korvante::datafile::testing
