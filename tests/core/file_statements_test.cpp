// Data-file statements and path slots reached from module code through the gate: where a
// failing file statement continues, and the slots set and read back.

#include <gtest/gtest.h>

#include "datafile/datafile_state.h"
#include "datafile/file_control_block.h"
#include "fileservice/block_buffer.h"
#include "fileservice/file_area.h"
#include "kernel/opcodes.h"
#include "support/runtime_fixture.h"

namespace korvante::core {
namespace {

using testing::ModuleCode;
using testing::RuntimeFixture;

constexpr uint16_t kFcb = 0x2400;
constexpr uint16_t kSeen = 0x2000;  // AL, SP, CX and R0 as the error's receiver saw them
constexpr uint16_t kSpBefore = 0x2010;
constexpr uint16_t kReceiver = 0x3100;

class FileStatementTest : public RuntimeFixture {
protected:
    // The code at kReceiver notes what it was given and ends the program.
    void place_receiver() {
        ModuleCode h;
        h.bytes({0xA2}).word(kSeen);                                  // mov [kSeen], al
        h.bytes({0x89, 0x26}).word(kSeen + 2);                        // mov [kSeen+2], sp
        h.bytes({0x89, 0x0E}).word(kSeen + 4);                        // mov [kSeen+4], cx
        h.bytes({0xA1}).word(kernel::cell::kInitialRegisterTable);    // mov ax, [R0]
        h.bytes({0xA3}).word(kSeen + 6);                              // mov [kSeen+6], ax
        h.service(kernel::EXIT).bytes({0x3A});
        memory().write_block(kernel::seg::kCode, kReceiver, h.code);
    }
    // READ_RECORD on a file that is not open, with the error address given.
    int read_closed_file(uint16_t error_addr, bool trap) {
        place_receiver();
        datafile::FileControlBlock b(rt(), kFcb);
        b.set_state(0x00);
        b.set_error_addr(error_addr);
        ModuleCode m;
        if (trap) m.service(kernel::SET_ERROR_TRAP).bytes({0x01}).word(kReceiver).bytes({0x3A});
        m.bytes({0xB9}).word(0x1234);                        // mov cx, 1234h
        m.bytes({0x89, 0x26}).word(kSpBefore);               // mov [kSpBefore], sp
        m.service(kernel::READ_RECORD).word(kFcb).bytes({0xFF, 0x40}).word(0x2300).bytes({0x3A});
        m.service(kernel::EXIT).bytes({0x3A});
        return run(m);
    }
};

TEST_F(FileStatementTest, AnErrorAddressFrom0100hOnReceivesTheError) {
    EXPECT_EQ(read_closed_file(kReceiver, false), 0);
    EXPECT_EQ(rt().data8(kSeen), kernel::ERR_FILE_NOT_OPEN);
    EXPECT_EQ(rt().data16(kSeen + 2), rt().data16(kSpBefore));  // the stack as at the call
    EXPECT_EQ(rt().data16(kSeen + 4), 0x1234);
    EXPECT_EQ(rt().data16(kSeen + 6), kernel::ERR_FILE_NOT_OPEN);
}

TEST_F(FileStatementTest, BelowItTheErrorTrapReceivesTheError) {
    EXPECT_EQ(read_closed_file(0x00FF, true), 0);
    EXPECT_EQ(rt().data8(kSeen), kernel::ERR_FILE_NOT_OPEN);
    EXPECT_EQ(rt().data16(kSeen + 6), kernel::ERR_FILE_NOT_OPEN);
}

TEST_F(FileStatementTest, WithoutATrapTheFatalReport) {
    EXPECT_EQ(read_closed_file(0x0000, false), 4);
    EXPECT_EQ(screen_row(0).substr(0, 8), "ERROR 43");
}

TEST_F(FileStatementTest, PathSlotsFromModuleCode) {
    constexpr uint16_t kNumber = 0x2100, kText = 0x2110, kField = 0x2160, kFlags = 0x2020;
    memory().write_text(kernel::seg::kData, kText, "C:\\DATA ");
    ModuleCode m;
    m.bytes({0xC7, 0x06}).word(kNumber).word(22);              // mov word [kNumber], 22
    m.service(kernel::SET_PATH_SLOT).word(kNumber).word(kText);
    m.service(kernel::GET_PATH_SLOT).word(kNumber).word(kField);
    m.bytes({0x9F, 0x88, 0x26}).word(kFlags);                  // lahf; mov [kFlags], ah
    m.bytes({0xC7, 0x06}).word(kNumber).word(23);
    m.service(kernel::GET_PATH_SLOT).word(kNumber).word(kField);
    m.bytes({0x9F, 0x88, 0x26}).word(kFlags + 1);
    m.service(kernel::EXIT).bytes({0x3A});
    EXPECT_EQ(run(m), 0);
    std::string field;
    for (uint16_t i = 0; i < 64; ++i) field += char(rt().data8(uint16_t(kField + i)));
    EXPECT_EQ(field, "C:\\DATA" + std::string(57, ' '));
    EXPECT_EQ(rt().data8(kFlags) & 0x41, 0x40);      // ZF, no CF
    EXPECT_EQ(rt().data8(kFlags + 1) & 0xC1, 0x80);  // SF, neither ZF nor CF
}

TEST_F(FileStatementTest, AChainedModuleStartsWithTheSharedFileTranslationOff) {
    constexpr uint16_t kRan = 0x2030;
    ModuleCode next;
    next.bytes({0xC6, 0x06}).word(kRan).bytes({0x77});  // mov byte [kRan], 77h
    next.service(kernel::EXIT).bytes({0x3A});
    ModuleCode m;
    m.service(kernel::LOCK_CONTROL).word(kFcb).bytes({0x00});  // on: input_locked is 0
    m.service(kernel::CHAIN_MODULE).bytes({0x22}).text("NEXT").bytes({0x22});
    m.service(kernel::EXIT).bytes({0x3A});
    // NEXT.OLY: no data, its code at 3200h.
    std::vector<uint8_t> file = {0x00, 0x20, 0x00, 0x00, 0x00, 0x32,
                                 uint8_t(next.code.size()), 0x00};
    file.insert(file.end(), next.code.begin(), next.code.end());
    testing::write_file(dir / "NEXT.OLY", std::string(file.begin(), file.end()));
    EXPECT_EQ(run(m), 0);
    EXPECT_EQ(rt().data8(kRan), 0x77);
    EXPECT_EQ(datafile::datafile_state(rt()).share_mode, datafile::kShareOff);
}

TEST_F(FileStatementTest, TheStartUpLeavesTheTemplateAndEmptyBuffers) {
    const uint8_t delivered[37] = {0x4E, 0x50, 0, 0, 0, 0, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0,
                                   0,    0,    0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0,
                                   0xFF, 0xFF, 'D', 0x01, 0x00, 0x28, 0x09};
    for (uint16_t i = 0; i < 37; ++i)
        EXPECT_EQ(rt().data8(uint16_t(kernel::cell::kNewFileTemplate + i)), delivered[i]) << i;
    for (const uint16_t buffer : {fileservice::area::kSharedBufferA,
                                  fileservice::area::kSharedBufferB,
                                  fileservice::area::kIndexBuffer})
        EXPECT_EQ(fileservice::BlockBuffer(rt(), buffer).tag(), fileservice::kEmptyTag);
}

}  // namespace
}  // namespace korvante::core
