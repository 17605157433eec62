// The file statement frame: the checks before a statement, the request it prepares, the
// write-back of the working copy, where errors go, and redispatch.

#include <gtest/gtest.h>

#include "datafile/file_statement.h"
#include "frame_fixture.h"
#include "kernel/opcodes.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;
using kernel::ServiceResult;

// The low four bits of an opcode are its row in the table, so the tests that go through here run a
// statement with the flags and handler it has in service.
const FileStatementRow& table_row(uint8_t opcode) { return kFileStatementTable[opcode & 0x0F]; }

// Reads no operands and leaves the working copy as the frame loaded it, so the request and
// fcb_work can be compared with what the frame alone prepared.
ServiceResult just_finish(FileStatement& st) { return st.finish(); }

// The open check comes before the kind check: MARK_RECORD on a closed index file fails both and
// must report ERR_FILE_NOT_OPEN, not ERR_FILE_MODE.
TEST_F(FrameTest, TheFileIsCheckedBeforeTheStatementReadsItsOperands) {
    const struct {
        uint8_t opcode;
        uint8_t state;
        std::optional<uint8_t> error;
    } cases[] = {
        {kernel::READ_RECORD, 0x00, kernel::ERR_FILE_NOT_OPEN},
        {kernel::READ_RECORD, FCB_OPEN | FCB_INDEX, kernel::ERR_FILE_MODE},
        {kernel::MARK_RECORD, FCB_INDEX, kernel::ERR_FILE_NOT_OPEN},
        {kernel::FIND_KEY, 0x00, kernel::ERR_FILE_NOT_OPEN},
        {kernel::FIND_KEY, FCB_OPEN, kernel::ERR_FILE_MODE},
        {kernel::APPEND_RECORD, FCB_OPEN | FCB_RANDOM, kernel::ERR_FILE_MODE},
        {kernel::CREATE_FILE, FCB_INDEX, kernel::ERR_FILE_MODE},
        {kernel::LOCK_CONTROL, FCB_INDEX, std::nullopt},  // any kind, open or not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kernel::opcode_name(c.opcode));
        // data_file zeroes the block, error address included, so a failed check leaves the frame
        // as an exception that error_of can catch.
        data_file(kFcbA, "CUST.DAT", c.state);
        // Cleared so that a code left in register 0 by the case before cannot pass for this one's.
        set_register(0, 0);
        EXPECT_EQ(error_of(c.opcode, table_row(c.opcode), {lo(kFcbA), hi(kFcbA), 0x00}), c.error);
        if (c.error) {
            // Two bytes are the file address alone; the third, 0x00, belongs to the statement and
            // must still be unread when the check fails.
            EXPECT_EQ(consumed(), 2);
            EXPECT_EQ(reg(0), *c.error);
            EXPECT_EQ(frame().file_error_code, *c.error);
        }
    }
}

TEST_F(FrameTest, TheRequestComesFromTheBlock) {
    const struct {
        uint8_t flags, state;
        uint16_t buffer;
    } cases[] = {
        {SF_MUST_BE_OPEN, FCB_OPEN, fs::area::kSharedBufferA},
        {SF_MUST_BE_OPEN, FCB_OPEN | FCB_OWN_BUFFER, kFcbA + fcb::buffer},
        {SF_MUST_BE_OPEN | SF_INDEX_BUFFER | SF_INDEX, FCB_OPEN | FCB_INDEX,
         fs::area::kIndexBuffer},
    };
    for (const auto& c : cases) {
        FileControlBlock b = data_file(kFcbA, "CUST.DAT", c.state);
        // Filled so that the 17 bytes compared below are all known: 11 of name, 5 reserved, 1
        // kind.
        put_text(kFcbA + fcb::reserved, "RSRVD");
        b.set_kind('K');
        b.set_path_slot(0x85);  // bit 7 is no part of the slot number
        // With EEh everywhere beforehand, the zeros expected below for open mode, block and lock
        // fields must have been written by the frame, not left over from an earlier request.
        mem().fill(kernel::seg::kData, fs::area::kFileRequest, fs::req::kSize, 0xEE);
        const FileStatementRow row{just_finish, 0x42, c.flags};
        EXPECT_EQ(run(kernel::MARK_RECORD, row, {lo(kFcbA), hi(kFcbA)}).status, kStatusDone);
        EXPECT_EQ(text_at(fs::area::kFileRequest, 17), "CUST    DATRSRVDK");
        // 85h without bit 7 is 05h.
        EXPECT_EQ(req().path_slot(), 0x05);
        EXPECT_EQ(req().command(), 0x42);
        EXPECT_EQ(req().open_mode(), 0x00);
        EXPECT_EQ(req().block(), 0x0000);
        EXPECT_EQ(req().lock_pos(), 0x00);
        EXPECT_EQ(req().lock_first(), 0x00);
        EXPECT_EQ(req().buffer(), c.buffer);
        EXPECT_EQ(req().buffer_end(), c.buffer + fs::kBufferSize);
        EXPECT_EQ(text_at(fs::area::kFcbWork, fcb::kWorkSize), text_at(kFcbA, fcb::kWorkSize));
    }
}

// The handlers change every byte of fcb_work but the state and the error address's high
// byte, then end as their names say.
void change_work(FileStatement& st) {
    // The two offsets skipped here must stay the same as those skipped in changed() in the test
    // below, which builds the expected block from the same rule.
    FileControlBlock w = st.work();
    for (uint16_t i = 0; i < fcb::kWorkSize; ++i)
        if (i != fcb::state && i != fcb::error_addr + 1) w.set_byte(i, 0xEE);
}
ServiceResult change_and_finish(FileStatement& st) {
    change_work(st);
    return st.finish();
}
ServiceResult change_and_finish_80h(FileStatement& st) {
    change_work(st);
    return st.finish(kStatusNothing);
}
// raise_error does not return, so finish() is not reached and the changes remain in the working
// copy.
ServiceResult change_and_fail(FileStatement& st) {
    change_work(st);
    kernel::raise_error(kernel::ERR_BAD_OPERAND);
}

TEST_F(FrameTest, TheWorkingCopyIsWrittenBackOnlyWhenTheStatementFinishes) {
    const std::string untouched(fcb::kWorkSize, '\x11');
    // The block expected after a write-back of count bytes: EEh up to count, the old 11h from
    // there on. Comparing the full work size thus also catches a write-back that runs too far.
    auto changed = [&](uint16_t count) {
        std::string s = untouched;
        for (uint16_t i = 0; i < count; ++i)
            if (i != fcb::state && i != fcb::error_addr + 1) s[i] = '\xEE';
        return s;
    };
    const struct {
        FileStatementHandler handler;
        uint8_t state;
        uint8_t status;
        std::string block;  // bytes 00h-31h afterwards
    } cases[] = {
        {change_and_finish, FCB_OPEN, kStatusDone, changed(fcb::kDataWriteBack)},
        {change_and_finish_80h, FCB_OPEN, kStatusNothing, changed(fcb::kDataWriteBack)},
        {change_and_finish, FCB_OPEN | FCB_INDEX, kStatusDone, changed(fcb::kIndexWriteBack)},
        {change_and_fail, FCB_OPEN, kernel::ERR_BAD_OPERAND, untouched},
    };
    for (const auto& c : cases) {
        mem().fill(kernel::seg::kData, kFcbA, fcb::kWorkSize, 0x11);
        fcb(kFcbA).set_state(c.state);
        // Has to follow the fill, which would overwrite it. The low byte equals the fill value
        // 11h, so just the high byte, 40h, needs patching into the expected block below.
        fcb(kFcbA).set_error_addr(0x4011);  // errors go to 4011h
        std::string block = c.block;
        block[fcb::state] = char(c.state);
        block[fcb::error_addr + 1] = 0x40;
        const ServiceResult r = run(kernel::LOCK_CONTROL, {c.handler, 0, SF_ANY_KIND},
                                    {lo(kFcbA), hi(kFcbA)});
        // The failing case also returns normally, with the error code as its status, because its
        // error address is 0100h or above.
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text_at(kFcbA, fcb::kWorkSize), block);
    }
}

ServiceResult fail_bad_operand(FileStatement&) { kernel::raise_error(kernel::ERR_BAD_OPERAND); }

// The cases sit on both sides of the limit: 00FFh still counts as no error address and the error
// is thrown, 0100h is the first one resumed at.
TEST_F(FrameTest, ErrorsGoToTheFilesErrorAddressFrom0100hOn) {
    const struct {
        uint16_t error_addr;
        bool resumes;
    } cases[] = {{0x0000, false}, {0x00FF, false}, {0x0100, true}, {0x3456, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error_addr);
        data_file(kFcbA, "CUST.DAT").set_error_addr(c.error_addr);
        const std::string before = text_at(kFcbA, fcb::kWorkSize);
        set_register(0, 0);
        const FileStatementRow row{fail_bad_operand, 0, SF_MUST_BE_OPEN};
        if (c.resumes) {
            const ServiceResult r = run(kernel::READ_RECORD, row, {lo(kFcbA), hi(kFcbA)});
            EXPECT_EQ(r.form, kernel::ReturnForm::Status);  // the code in AL
            EXPECT_EQ(r.status, kernel::ERR_BAD_OPERAND);
            EXPECT_EQ(r.continue_at, c.error_addr);
        } else {
            EXPECT_EQ(error_of(kernel::READ_RECORD, row, {lo(kFcbA), hi(kFcbA)}),
                      kernel::ERR_BAD_OPERAND);
        }
        // Register 0 receives the code both ways, whether the program resumes or the error is
        // thrown.
        EXPECT_EQ(reg(0), kernel::ERR_BAD_OPERAND);
        EXPECT_EQ(text_at(kFcbA, fcb::kWorkSize), before);
    }
}

TEST_F(FrameTest, AStatementWithoutAFileHasNoErrorAddress) {
    // The working copy still names the error address of the statement before.
    data_file(kFcbA, "CUST.DAT").set_error_addr(0x4000);
    // This run has to come first: it loads 4000h into the working copy. If the next statement took
    // its error address from there, it would resume at 4000h and error_of would return nothing.
    EXPECT_EQ(run(kernel::MARK_RECORD, table_row(kernel::MARK_RECORD),
                  {lo(kFcbA), hi(kFcbA), 0x00})
                  .status,
              kStatusDone);
    const FileStatementRow row{fail_bad_operand, 0, kNoFileOperand};
    EXPECT_EQ(error_of(kernel::LOAD_MODULE, row, {}), kernel::ERR_BAD_OPERAND);
}

// As the key statements end: the block written back, the second file's block address put
// into the operand slot that follows, and the statement continued as a record statement.
ServiceResult continue_on_b(FileStatement& st) {
    // The order matters: redispatch loads the second file's block into the same working copy, so
    // the first block must be written back and the operand slot filled before it.
    st.work().set_count(0x0777);
    st.write_back();
    st.rt.set_code16(st.operand_position(), kFcbB);
    return st.redispatch(kernel::MARK_RECORD);
}

TEST_F(FrameTest, RedispatchGoesOnWithTheNextFileOperand) {
    data_file(kFcbA, "INDEX.IDX", FCB_OPEN | FCB_INDEX);
    data_file(kFcbB, "CUST.DAT").set_rec_block(9);
    const FileStatementRow row{continue_on_b, 0, SF_MUST_BE_OPEN | SF_INDEX};
    EXPECT_EQ(run(kernel::FIND_KEY, row, {lo(kFcbA), hi(kFcbA), 0x00, 0x00, 0x00}).status,
              kStatusDone);
    // Two bytes for the first file address, two for the slot that continue_on_b overwrote with
    // kFcbB, and one for the operand of MARK_RECORD.
    EXPECT_EQ(consumed(), 5);
    EXPECT_EQ(fcb(kFcbA).count(), 0x0777);
    // MARK_RECORD took the 9 from the second block's rec_block, which shows that the continued
    // statement worked on that file.
    EXPECT_EQ(fcb(kFcbB).mark_block(), 9);
    EXPECT_EQ(frame().stmt_index, kernel::MARK_RECORD & 0x0F);

    // Errors of the continued statement go to the second file's error address.
    data_file(kFcbB, "CUST.DAT", 0x00).set_error_addr(0x4400);
    // run writes the operand bytes afresh, so the slot is zero again until continue_on_b patches
    // it. The first file has error address 0; had the frame still used that one, the error would
    // be thrown instead of returned.
    const ServiceResult r = run(kernel::FIND_KEY, row, {lo(kFcbA), hi(kFcbA), 0x00, 0x00, 0x00});
    EXPECT_EQ(r.status, kernel::ERR_FILE_NOT_OPEN);
    EXPECT_EQ(r.continue_at, 0x4400);
}

// An index file whose block is not there: OPEN_FILE ends with status 80h, every other
// statement and every other failure of the read is error 48h.
ServiceResult index_block_missing(FileStatement& st) {
    // fail_index_read does not return, even where the statement ends with status 80h and no error;
    // that is why these handlers have no return statement.
    st.fail_index_read(kernel::ERR_END_OF_FILE);
}
ServiceResult index_block_unreadable(FileStatement& st) { st.fail_index_read(0x05); }

TEST_F(FrameTest, AMissingIndexBlockAtOpenIsNotAnError) {
    const struct {
        uint8_t opcode;
        FileStatementHandler handler;
        std::optional<uint8_t> error;
    } cases[] = {
        {kernel::OPEN_FILE, index_block_missing, std::nullopt},
        {kernel::OPEN_FILE, index_block_unreadable, kernel::ERR_INDEX_READ},
        {kernel::FIND_KEY, index_block_missing, kernel::ERR_INDEX_READ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kernel::opcode_name(c.opcode));
        data_file(kFcbA, "INDEX.IDX", FCB_INDEX);
        std::optional<uint8_t> error;
        try {
            // When run throws, this comparison is skipped and the code is kept for the check after
            // the try block; a case expecting no error must therefore return, and with
            // kStatusNothing.
            EXPECT_EQ(run(c.opcode, {c.handler, 0, SF_ANY_KIND}, {lo(kFcbA), hi(kFcbA)}).status,
                      kStatusNothing);
        } catch (const kernel::RuntimeError& e) {
            error = e.code;
        }
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace korvante::datafile::testing
