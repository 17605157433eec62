// The block buffers: which buffer serves a file's current block, when a block is read,
// and the moves to the following block.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile/block_buffers.h"
#include "frame_fixture.h"
#include "dos/dos_error.h"
#include "fileservice/file_service.h"
#include "kernel/opcodes.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;
using kernel::ServiceResult;

// A record statement that only brings its file's current block in: the prologue.
ServiceResult bring_block(FileStatement& st) {
    statement_prologue(st);
    return st.finish();
}
constexpr FileStatementRow kBringBlock{bring_block, fs::FCMD_READ_NEXT, SF_MUST_BE_OPEN};

class BufferTest : public FrameTest {
protected:
    // Runs the prologue on the file of the block at `at`; returns the host reads it made.
    uint64_t bring(uint16_t at) {
        const uint64_t before = reads();
        run(kernel::READ_RECORD, kBringBlock, {lo(at), hi(at), operand::kNone});
        return reads() - before;
    }
    // The first byte of the current block as the statement found it.
    char current_byte() { return char(buf().data(0)); }
    fs::BlockBuffer shared(uint16_t address) { return {rt(), address}; }
};

TEST_F(BufferTest, TwoFilesReadInTurnAreServedFromTheSharedBuffers) {
    // Same directory, same block number, same path slot: only the identity tells them apart.
    write_file(host("ALPHA.DAT"), std::string(250, 'a'));
    write_file(host("BETA.DAT"), std::string(250, 'b'));
    open_in_service("ALPHA.DAT");
    open_in_service("BETA.DAT");
    data_file(kFcbA, "ALPHA.DAT");
    data_file(kFcbB, "BETA.DAT");

    EXPECT_EQ(bring(kFcbA), 1u);
    EXPECT_EQ(current_byte(), 'a');
    EXPECT_EQ(bring(kFcbB), 1u);
    EXPECT_EQ(current_byte(), 'b');
    for (int turn = 0; turn < 10; ++turn) {
        EXPECT_EQ(bring(kFcbA), 0u);
        EXPECT_EQ(current_byte(), 'a');
        EXPECT_EQ(bring(kFcbB), 0u);
        EXPECT_EQ(current_byte(), 'b');
    }
    EXPECT_EQ(reads(), 2u);
}

TEST_F(BufferTest, AThirdFileTakesTheBufferUsedLessRecently) {
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
        write_file(host(name), std::string(250, char(name[0] | 0x20)));
        open_in_service(name);
    }
    data_file(kFcbA, "A.DAT");
    data_file(kFcbB, "B.DAT");
    data_file(kFcbC, "C.DAT");
    const struct {
        uint16_t fcb;
        uint64_t reads;
        uint16_t buffer;  // where the statement found or read the block
    } turns[] = {
        {kFcbA, 1, fs::area::kSharedBufferB}, {kFcbB, 1, fs::area::kSharedBufferA},
        {kFcbC, 1, fs::area::kSharedBufferB},  // in place of A's, used less recently
        {kFcbB, 0, fs::area::kSharedBufferA}, {kFcbC, 0, fs::area::kSharedBufferB},
        {kFcbA, 1, fs::area::kSharedBufferA},  // in place of B's now
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.fcb);
        EXPECT_EQ(bring(t.fcb), t.reads);
        EXPECT_EQ(req().buffer(), t.buffer);
        EXPECT_EQ(frame().current_shared_buffer, t.buffer);
        EXPECT_EQ(current_byte(), char(rt().data8(t.fcb) | 0x20));
    }
}

TEST_F(BufferTest, NoCacheReadsAtEveryStatementAndAnOwnBufferKeepsToItself) {
    write_file(host("CUST.DAT"), lettered_blocks(2));
    open_in_service("CUST.DAT");
    data_file(kFcbA, "CUST.DAT", FCB_OPEN | FCB_NO_CACHE);
    EXPECT_EQ(bring(kFcbA), 1u);
    EXPECT_EQ(bring(kFcbA), 1u);

    FileControlBlock own = data_file(kFcbB, "CUST.DAT", FCB_OPEN | FCB_OWN_BUFFER, 0);
    own.set_cur_block(2);
    shared(fs::area::kSharedBufferA).mark_empty();
    shared(fs::area::kSharedBufferB).mark_empty();
    EXPECT_EQ(bring(kFcbB), 1u);
    EXPECT_EQ(req().buffer(), kFcbB + fcb::buffer);
    EXPECT_EQ(rt().data8(kFcbB + fcb::buffer_tag), 0x00);  // the path slot
    EXPECT_EQ(current_byte(), 'B');
    EXPECT_EQ(bring(kFcbB), 0u);
    EXPECT_EQ(shared(fs::area::kSharedBufferA).tag(), fs::kEmptyTag);
    EXPECT_EQ(shared(fs::area::kSharedBufferB).tag(), fs::kEmptyTag);
}

TEST_F(BufferTest, AReadThatFailsLeavesTheBufferEmpty) {
    write_file(host("CUST.DAT"), lettered_blocks(1));
    data_file(kFcbA, "CUST.DAT").set_error_addr(0x4000);  // open here, not in the service
    const ServiceResult r =
        run(kernel::READ_RECORD, kBringBlock, {lo(kFcbA), hi(kFcbA), operand::kNone});
    EXPECT_EQ(r.status, kernel::ERR_END_OF_FILE);
    EXPECT_EQ(r.continue_at, 0x4000);
    EXPECT_EQ(buf().tag(), fs::kEmptyTag);
}

TEST_F(BufferTest, RecordPositions) {
    write_file(host("RAND.DAT"), lettered_blocks(20));
    open_in_service("RAND.DAT");
    constexpr uint16_t kVar = 0x2800, kText = 0x2810;
    descriptor(kVar, 0x00, kText, 4);
    set_register(3, 5);
    constexpr uint8_t kRandom = FCB_OPEN | FCB_RANDOM;
    const struct {
        const char* what;
        std::vector<uint8_t> operands;  // after the FCB operand
        const char* text;               // of the variable
        uint8_t state;
        std::optional<uint8_t> error;
        uint16_t block;  // fcb_cur_block afterwards
    } cases[] = {
        {"count", {0x50, 7, 0}, "", kRandom, std::nullopt, 8},
        {"count and R3", {0x53, 2, 0}, "", kRandom, std::nullopt, 8},
        {"wrapping", {0x53, 0xFF, 0xFF}, "", kRandom, std::nullopt, 5},
        {"variable", {0x40, lo(kVar), hi(kVar)}, "12.5", kRandom, std::nullopt, 13},
        {"variable, blanks", {0x40, lo(kVar), hi(kVar)}, "  1 ", kRandom, std::nullopt, 11},
        {"other form", {0x30, 1, 0}, "", kRandom, kernel::ERR_BAD_OPERAND, 0},
        {"sequential file", {0x50, 7, 0}, "", FCB_OPEN, kernel::ERR_NOT_RANDOM_FILE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(kText, c.text);
        FileControlBlock b = data_file(kFcbA, "RAND.DAT", c.state | FCB_AT_END);
        b.set_cur_block(3);
        b.set_count(9);
        b.set_blanks(2);
        b.set_pos(17);
        b.set_open_handle(6);
        std::vector<uint8_t> operands = {lo(kFcbA), hi(kFcbA)};
        operands.insert(operands.end(), c.operands.begin(), c.operands.end());
        std::optional<uint8_t> error;
        try {
            run(kernel::READ_RECORD, kBringBlock, operands);
        } catch (const kernel::RuntimeError& e) {
            error = e.code;
        }
        EXPECT_EQ(error, c.error);
        if (error) {
            EXPECT_EQ(consumed(), 3);  // nothing read after the first byte
            continue;
        }
        EXPECT_EQ(consumed(), 5);
        EXPECT_EQ(b.cur_block(), c.block);
        EXPECT_EQ(buf().cur_block(), c.block);
        EXPECT_EQ(current_byte(), char('A' + (c.block - 1) % 26));
        EXPECT_FALSE(b.has(FCB_AT_END));
        EXPECT_EQ(b.count(), 0);
        EXPECT_EQ(b.blanks(), 0);
        EXPECT_EQ(b.pos(), 0);
        EXPECT_EQ(b.open_handle(), 0);
        if (c.operands[0] == 0x40) {
            EXPECT_EQ(frame().last_descriptor, kVar);
        }
    }
}

// A random file positioned past its last block: the read is accepted, and the buffer then
// stands for that block, empty, whatever it held before; reading on from it asks for the
// block after it.
TEST_F(BufferTest, ARandomRecordPastTheEndIsAnEmptyBlockOfItsOwn) {
    write_file(host("RAND.DAT"), lettered_blocks(3));
    write_file(host("OTHER.DAT"), std::string(250, 'o'));
    open_in_service("RAND.DAT");
    open_in_service("OTHER.DAT");
    data_file(kFcbB, "OTHER.DAT");
    bring(kFcbB);
    bring(kFcbB);
    data_file(kFcbA, "RAND.DAT", FCB_OPEN | FCB_RANDOM);
    EXPECT_EQ(run(kernel::READ_RECORD, kBringBlock, {lo(kFcbA), hi(kFcbA), 0x50, 9, 0}).status,
              kStatusDone);
    EXPECT_EQ(fcb(kFcbA).cur_block(), 10);
    EXPECT_EQ(buf().cur_block(), 10);
    EXPECT_EQ(buf().prev_block(), 9);
    EXPECT_EQ(buf().next_block(), 11);
    EXPECT_EQ(block_text(), std::string(250, '\0'));
    EXPECT_EQ(buf().tag(), fs::kEmptyTag);
    EXPECT_EQ(bring(kFcbB), 0u);  // the other file's block is still where it was
    EXPECT_EQ(current_byte(), 'o');
}

ServiceResult read_on(FileStatement& st) {
    make_block_current(st);
    read_next_block(st);
    return st.finish();
}

// Writes Q at the position and goes on to the following block, as a record statement does
// when it fills a block.
ServiceResult write_on(FileStatement& st) {
    statement_prologue(st);
    st.buffer().set_data(st.work().pos(), 'Q');
    write_next_block(st);
    return st.finish();
}

TEST_F(BufferTest, MovingOnToTheFollowingBlock) {
    const std::string file = lettered_blocks(3);
    write_file(host("CUST.DAT"), file);
    open_in_service("CUST.DAT");
    FileControlBlock b = data_file(kFcbA, "CUST.DAT");

    // Block 2 in one shared buffer, block 1 in the other; reading on from block 1 leaves
    // one copy of block 2.
    b.set_cur_block(2);
    bring(kFcbA);
    const uint16_t holds_two = req().buffer();
    b.set_cur_block(1);
    bring(kFcbA);
    const uint16_t reads_on = req().buffer();
    ASSERT_NE(holds_two, reads_on);
    run(kernel::READ_RECORD, {read_on, fs::FCMD_READ_NEXT, SF_MUST_BE_OPEN},
        {lo(kFcbA), hi(kFcbA)});
    EXPECT_EQ(req().buffer(), reads_on);
    EXPECT_EQ(b.prev_block(), 1);
    EXPECT_EQ(b.cur_block(), 2);
    EXPECT_EQ(b.next_block(), 3);
    EXPECT_EQ(b.pos(), 0);
    EXPECT_EQ(block_text(), file.substr(250, 250));
    EXPECT_EQ(shared(holds_two).tag(), fs::kEmptyTag);
    EXPECT_EQ(shared(reads_on).tag(), 0x00);

    // At the last block: it is in the file when the statement returns, and the statement
    // goes on in an empty block after it.
    b.set_cur_block(3);
    b.set_pos(5);
    const FileStatementRow row{write_on, fs::FCMD_READ_NEXT, SF_MUST_BE_OPEN};
    run(kernel::WRITE_RECORD, row, {lo(kFcbA), hi(kFcbA), operand::kNone});
    std::string expected = file;
    expected[505] = 'Q';
    EXPECT_EQ(read_file(host("CUST.DAT")), expected);
    EXPECT_EQ(b.prev_block(), 3);
    EXPECT_EQ(b.cur_block(), 4);
    EXPECT_EQ(b.next_block(), 5);
    EXPECT_EQ(b.pos(), 0);
    EXPECT_EQ(block_text(), std::string(250, '\0'));
}

// Sends the request the frame prepared through issue_request; fcb_count shows whether the
// working copy was written back.
ServiceResult send_as_prepared(FileStatement& st) {
    st.work().set_count(0x0555);
    (void)issue_request(st);
    return st.finish();
}

TEST_F(BufferTest, RequestOutcomesAndTheSharedFileRules) {
    write_file(host("CUST.DAT"), lettered_blocks(2));
    constexpr uint8_t kSharedOn = 0x00;
    // The frame clears req_block, so FCMD_READ_BLOCK asks for block 0, which no file has.
    const struct {
        const char* what;
        uint8_t opcode, command;
        const char* file;
        uint8_t state, kind, share_mode;
        uint16_t buffer_next;  // of the statement's buffer
        std::optional<uint8_t> error;
        uint8_t status;
        uint64_t reads;
        bool left_open;
    } cases[] = {
        {"not found", kernel::OPEN_FILE, fs::FCMD_OPEN, "MISSING.DAT", 0, 'D', kShareOff, 1,
         std::nullopt, kStatusNothing, 0, false},
        {"end of a raw sequential file", kernel::READ_RECORD, fs::FCMD_READ_BLOCK, "CUST.DAT",
         FCB_OPEN | FCB_RAW, 'D', kShareOff, 1, kernel::ERR_END_OF_FILE, 0, 0, true},
        {"end of a text file", kernel::READ_RECORD, fs::FCMD_READ_BLOCK, "CUST.DAT", FCB_OPEN,
         'D', kShareOff, 1, std::nullopt, kStatusDone, 0, true},
        {"end of a text file, opening", kernel::OPEN_FILE, fs::FCMD_READ_BLOCK, "CUST.DAT",
         FCB_OPEN, 'D', kShareOff, 1, kernel::ERR_END_OF_FILE, 0, 0, true},
        {"end of a random file", kernel::READ_RECORD, fs::FCMD_READ_BLOCK, "CUST.DAT",
         FCB_OPEN | FCB_RANDOM, 'D', kShareOff, 1, std::nullopt, kStatusDone, 0, true},
        {"end met writing a raw file", kernel::WRITE_RECORD, fs::FCMD_READ_BLOCK, "CUST.DAT",
         FCB_OPEN | FCB_RAW, 'D', kShareOff, 1, kernel::ERR_FILE_REQUEST, 0, 0, true},
        {"end met writing a text file", kernel::WRITE_RECORD, fs::FCMD_READ_BLOCK, "CUST.DAT",
         FCB_OPEN, 'D', kShareOff, 1, std::nullopt, kStatusDone, 0, true},
        {"create refused", kernel::CREATE_FILE, fs::FCMD_CREATE, "NUL", 0, 'D', kShareOff, 1,
         kernel::ERR_DISK_FULL, 0, 0, false},
        {"open refused", kernel::OPEN_FILE, fs::FCMD_OPEN, "NUL", 0, 'D', kShareOff, 1,
         dos::err::kAccessDenied, 0, 0, false},
        {"close of a name not open", kernel::CLOSE_FILE, fs::FCMD_CLOSE, "MISSING.DAT", 0, 'D',
         kShareOff, 1, kernel::ERR_NOT_REGISTERED, 0, 0, false},
        {"shared file opened", kernel::OPEN_FILE, fs::FCMD_OPEN, "CUST.DAT", 0, 'S', kShareOff,
         1, std::nullopt, kStatusDone, 0, false},
        {"shared file created", kernel::CREATE_FILE, fs::FCMD_CREATE, "NEW.DAT", 0, 'S',
         kSharedOn, 1, std::nullopt, kStatusDone, 0, false},
        {"shared read at the end", kernel::READ_RECORD, fs::FCMD_READ_NEXT, "CUST.DAT",
         FCB_OPEN, 'S', kSharedOn, fs::kNoBlock, kernel::ERR_END_OF_FILE, 0, 0, true},
        {"shared read by number", kernel::READ_RECORD, fs::FCMD_READ_NEXT, "CUST.DAT",
         FCB_OPEN, 'S', kSharedOn, 2, std::nullopt, kStatusDone, 1, true},
        {"shared write", kernel::WRITE_RECORD, fs::FCMD_WRITE_ADVANCE, "CUST.DAT", FCB_OPEN,
         'S', kSharedOn, 1, kernel::ERR_FILE_REQUEST, 0, 0, true},
        {"shared file, translation off", kernel::READ_RECORD, fs::FCMD_READ_NEXT, "CUST.DAT",
         FCB_OPEN, 'S', kShareOff, 2, std::nullopt, kStatusDone, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_all_in_service();
        if (c.state & FCB_OPEN) open_in_service(c.file);
        FileControlBlock b = data_file(kFcbA, c.file, c.state);
        b.set_kind(c.kind);
        frame().share_mode = c.share_mode;
        shared(frame().current_shared_buffer).set_next_block(c.buffer_next);
        const uint64_t before = reads();
        std::optional<uint8_t> error;
        uint8_t status = 0;
        try {
            status = run(c.opcode, {send_as_prepared, c.command, SF_ANY_KIND},
                         {lo(kFcbA), hi(kFcbA)})
                         .status;
        } catch (const kernel::RuntimeError& e) {
            error = e.code;
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(reads() - before, c.reads);
        if (!error) {
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(b.count(), 0x0555);
        }
        auto& table = fileservice::file_service_state(rt()).table;
        EXPECT_EQ(table.find(korvante::testing::file_name(field_of(c.file))) != nullptr,
                  c.left_open);
    }
    // The shared read by number asked for the buffer's next block.
    frame().share_mode = 0x00;
    open_in_service("CUST.DAT");
    FileControlBlock b = data_file(kFcbA, "CUST.DAT");
    b.set_kind('S');
    shared(frame().current_shared_buffer).set_next_block(2);
    run(kernel::READ_RECORD, {send_as_prepared, fs::FCMD_READ_NEXT, SF_ANY_KIND},
        {lo(kFcbA), hi(kFcbA)});
    EXPECT_EQ(req().command(), fs::FCMD_READ_BLOCK_ALT);
    EXPECT_EQ(req().block(), 2);
    EXPECT_EQ(buf().cur_block(), 2);
}

}  // namespace
}  // namespace korvante::datafile::testing
