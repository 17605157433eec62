// OPEN_FILE, CREATE_FILE, CLOSE_FILE and CLOSE_ALL_FILES: where a file starts, what the
// block learns from the template, the outcomes of missing, empty and already open files,
// and what closing sends.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fileservice/file_service.h"
#include "fileservice/new_file_template.h"
#include "kernel/memory_image.h"
#include "kernel/opcodes.h"
#include "record_fixture.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;
using kernel::ServiceResult;

class OpenTest : public RecordTest {
protected:
    bool in_file_table(const char* dotted) {
        return fs::file_service_state(rt()).table.find(
                   korvante::testing::file_name(field_of(dotted))) != nullptr;
    }
    void set_template_kind(uint8_t kind) {
        rt().set_data8(uint16_t(kernel::cell::kNewFileTemplate + fs::kTemplateKind), kind);
    }
};

TEST_F(OpenTest, AnOpenedFileStartsAtItsFirstBlock) {
    write_file(host("TEXT.DAT"), lettered_blocks(2, 10));
    write_file(host("EMPTY.DAT"), "");
    const struct {
        const char* what;
        const char* file;
        uint8_t attributes;
        uint8_t kind;
        uint8_t template_byte;  // 0: not set (not a random file)
        uint16_t next_block;
        char first_byte;  // of the block the buffer holds
    } cases[] = {
        {"text file", "TEXT.DAT", 0, 'D', 0, 2, 'A'},
        {"random file", "TEXT.DAT", FCB_RANDOM, 'D', 0x09, 2, 'A'},
        // Record 0 of an empty random file is block 1 all the same: a write lands at the
        // start of the file.
        {"empty random file", "EMPTY.DAT", FCB_RANDOM, 'D', 0x09, 2, '\0'},
        {"own buffer", "TEXT.DAT", FCB_OWN_BUFFER, 'D', 0, 2, 'A'},
        // A shared file is closed again at once; a random one is open all the same.
        {"shared random file", "TEXT.DAT", FCB_RANDOM, 'S', 0x09, 2, '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_all_in_service();
        set_template_kind(c.kind);
        FileControlBlock b = data_file(kFcbA, c.file, FCB_AT_END | c.attributes);
        b.set_cur_block(7);
        b.set_pos(33);
        b.set_count(5);
        b.set_blanks(2);
        b.set_error_addr(0x1234);
        fs::BlockBuffer(rt(), fs::area::kSharedBufferA).set_tag(0x05);
        fs::BlockBuffer(rt(), fs::area::kSharedBufferB).set_tag(0x05);

        const ServiceResult r = statement(kernel::OPEN_FILE, Operands(kFcbA).word(0x4321));
        EXPECT_EQ(r.status, kStatusDone);
        EXPECT_EQ(consumed(), 4);
        EXPECT_EQ(b.state(), FCB_OPEN | c.attributes);
        EXPECT_EQ(b.error_addr(), 0x4321);
        EXPECT_EQ(b.kind(), c.kind);
        EXPECT_EQ(b.template_byte(), c.template_byte);
        EXPECT_EQ(b.first_block(), 1);
        EXPECT_EQ(b.rec_block(), 1);
        EXPECT_EQ(b.rec_pos(), 0);
        EXPECT_EQ(b.prev_block(), fs::kNoBlock);
        EXPECT_EQ(b.cur_block(), 1);
        EXPECT_EQ(b.next_block(), c.next_block);
        EXPECT_EQ(b.pos(), 0);
        EXPECT_EQ(b.count(), 0);
        EXPECT_EQ(b.blanks(), 0);
        EXPECT_EQ(b.open_handle(), fs::file_service_state(rt()).last_open_handle);
        EXPECT_EQ(in_file_table(c.file), c.kind != KIND_SHARED);
        EXPECT_EQ(buf().cur_block(), 1);
        EXPECT_EQ(char(buf().data(0)), c.first_byte);
        EXPECT_EQ(buf().tag(), 0x00);  // holding block 1 of the file
        const bool own = c.attributes & FCB_OWN_BUFFER;
        EXPECT_EQ(req().buffer(), own ? kFcbA + fcb::buffer : frame().current_shared_buffer);
        // The shared buffers are emptied, unless the file keeps to its own.
        const uint16_t other = own ? fs::area::kSharedBufferA
                                   : other_shared_buffer(frame().current_shared_buffer);
        EXPECT_EQ(fs::BlockBuffer(rt(), other).tag(), own ? 0x05 : fs::kEmptyTag);
    }
}

TEST_F(OpenTest, AFileOpenThroughAnotherBlockStartsAgain) {
    write_file(host("TEXT.DAT"), lettered_blocks(3));
    ASSERT_EQ(open_file(kFcbA, "TEXT.DAT").status, kStatusDone);
    FileControlBlock a = fcb(kFcbA);
    a.set_cur_block(3);
    a.set_pos(200);
    for (const uint16_t at : {kFcbA, kFcbB}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(open_file(at, "TEXT.DAT").status, kStatusDone);
        EXPECT_EQ(fcb(at).cur_block(), 1);
        EXPECT_EQ(fcb(at).pos(), 0);
        EXPECT_EQ(char(buf().data(0)), 'A');
    }
}

TEST_F(OpenTest, FilesThatCannotBeOpened) {
    write_file(host("EMPTY.DAT"), "");
    const struct {
        const char* what;
        const char* file;
        uint8_t kind;
        uint8_t status;  // 80h, or the error at the statement's own error address
        bool written_back;
    } cases[] = {
        {"missing file", "MISSING.DAT", 'D', kStatusNothing, true},
        {"empty text file", "EMPTY.DAT", 'D', kernel::ERR_END_OF_FILE, false},
        {"shared text file", "EMPTY.DAT", 'S', kernel::ERR_END_OF_FILE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_template_kind(c.kind);
        FileControlBlock b = data_file(kFcbA, c.file, FCB_OPEN | FCB_AT_END);
        b.set_error_addr(0x1234);
        const ServiceResult r = statement(kernel::OPEN_FILE, Operands(kFcbA).word(0x4321));
        EXPECT_EQ(r.status, c.status);
        if (c.written_back) {
            EXPECT_FALSE(r.continue_at);
            EXPECT_EQ(b.state(), 0x00);
            EXPECT_EQ(b.error_addr(), 0x4321);
        } else {
            EXPECT_EQ(r.continue_at, 0x4321);  // the operand is the error address already
            EXPECT_EQ(b.state(), FCB_OPEN | FCB_AT_END);
            EXPECT_EQ(b.error_addr(), 0x1234);
        }
    }
}

TEST_F(OpenTest, ACreatedFileHoldsOneBlockThatEndsAtOnce) {
    write_file(host("OLD.DAT"), lettered_blocks(4));
    const std::string empty_block = "\x1A" + std::string(249, '\0');
    for (const char* name : {"NEW.DAT", "OLD.DAT"}) {
        SCOPED_TRACE(name);
        FileControlBlock b = data_file(kFcbA, name, FCB_AT_END);
        b.set_link(0x0456);
        EXPECT_EQ(statement(kernel::CREATE_FILE, Operands(kFcbA).word(0x4321)).status,
                  kStatusDone);
        EXPECT_EQ(host_text(name), empty_block);  // an old file of the name is cut to it
        EXPECT_EQ(b.state(), FCB_OPEN);
        EXPECT_EQ(b.error_addr(), 0x4321);
        EXPECT_EQ(b.cur_block(), 1);
        EXPECT_EQ(b.next_block(), 2);
        EXPECT_EQ(b.pos(), 0);
        EXPECT_EQ(req().block(), 0x0456);  // fcb_link
        EXPECT_EQ(req().open_mode(), 0x02);
        // Read at once, it is at its end.
        const uint16_t var = text_variable(0x2800, 5);
        EXPECT_EQ(statement(kernel::READ_RECORD, Operands(kFcbA).no_position().variable(var)
                                                     .line_end())
                      .status,
                  kStatusEndOfFile);
    }
    // A shared file is closed as soon as it is made: its block stays as the service wrote it.
    set_template_kind(KIND_SHARED);
    EXPECT_EQ(create_file(kFcbA, "SHARED.DAT").status, kStatusDone);
    EXPECT_EQ(host_text("SHARED.DAT"), std::string(250, '\0'));
    EXPECT_FALSE(in_file_table("SHARED.DAT"));
}

TEST_F(OpenTest, CreatesThatAreRefused) {
    const struct {
        const char* what;
        uint8_t attributes;
        bool open_elsewhere;
        uint8_t error;
        uint16_t consumed;
    } cases[] = {
        {"random file", FCB_RANDOM, false, kernel::ERR_FILE_MODE, 2},
        {"index file", FCB_INDEX, false, kernel::ERR_FILE_MODE, 2},
        {"name open through another block", 0, true, kernel::ERR_FILE_REQUEST, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_all_in_service();
        write_file(host("KEEP.DAT"), "kept\r\n\x1A");
        if (c.open_elsewhere) {
            ASSERT_EQ(open_file(kFcbB, "KEEP.DAT").status, kStatusDone);
        }
        FileControlBlock b = data_file(kFcbA, "KEEP.DAT", c.attributes);
        b.set_error_addr(0x4100);  // the block's own error address
        const std::string before = text_at(kFcbA, fcb::kWorkSize);
        const ServiceResult r = statement(kernel::CREATE_FILE, Operands(kFcbA).word(0x4321));
        EXPECT_EQ(r.status, c.error);
        EXPECT_EQ(r.continue_at, c.consumed == 2 ? 0x4100 : 0x4321);
        EXPECT_EQ(consumed(), c.consumed);
        EXPECT_EQ(text_at(kFcbA, fcb::kWorkSize), before);
        EXPECT_EQ(host_text("KEEP.DAT"), "kept\r\n\x1A");
    }
}

TEST_F(OpenTest, ClosingOneFileAndAll) {
    write_file(host("ONE.DAT"), "one\r\n\x1A");
    write_file(host("TWO.DAT"), "two\r\n\x1A");
    ASSERT_EQ(open_file(kFcbA, "ONE.DAT").status, kStatusDone);
    ASSERT_EQ(open_file(kFcbB, "TWO.DAT").status, kStatusDone);
    fcb(kFcbA).set_flags(FCB_AT_END);

    EXPECT_EQ(statement(kernel::CLOSE_FILE, Operands(kFcbA)).status, kStatusDone);
    EXPECT_EQ(fcb(kFcbA).state(), 0x00);
    EXPECT_FALSE(in_file_table("ONE.DAT"));
    // Closed already: nothing is sent, so the name's absence is no error.
    EXPECT_EQ(statement(kernel::CLOSE_FILE, Operands(kFcbA)).status, kStatusDone);
    // Open by its block, but no longer in the file service: FFh, and the block stays open.
    fcb(kFcbA).set_flags(FCB_OPEN);
    const ServiceResult r = statement(kernel::CLOSE_FILE, Operands(kFcbA));
    EXPECT_EQ(r.status, kernel::ERR_NOT_REGISTERED);
    EXPECT_EQ(r.continue_at, kErrorAddress);
    EXPECT_EQ(fcb(kFcbA).state(), FCB_OPEN);

    // CLOSE_ALL_FILES closes every file and leaves every block's state as it is.
    ASSERT_EQ(open_file(kFcbA, "ONE.DAT").status, kStatusDone);
    EXPECT_EQ(statement(kernel::CLOSE_ALL_FILES, Operands(kFcbC)).status, kStatusDone);
    EXPECT_FALSE(in_file_table("ONE.DAT"));
    EXPECT_FALSE(in_file_table("TWO.DAT"));
    EXPECT_EQ(fcb(kFcbA).state(), FCB_OPEN);
    EXPECT_EQ(fcb(kFcbB).state(), FCB_OPEN);
}

}  // namespace
}  // namespace korvante::datafile::testing
