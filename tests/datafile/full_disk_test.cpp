// A full disk as the statements meet it: the free-space check before a block is written
// and moved on from, and a real short write on a small file system. In each the statement
// fails with 14h at the file's error address, the FileControlBlock stays as it was, the
// file ends cleanly and nothing written before is damaged.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafile/block_buffers.h"
#include "frame_fixture.h"
#include "support/small_file_system.h"
#include "kernel/opcodes.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;
using korvante::testing::SmallFileSystem;
using kernel::ServiceResult;

constexpr uint8_t kEndMark = 0x1A;
constexpr uint16_t kErrorAddress = 0x4000;

// What happens on the disk while the statement runs, just before its last block is
// written (another program writing, for instance).
std::function<void()> g_meanwhile;

// A record written as a write statement writes one: the characters from the current
// position on, moving on to the following block when one is full, CR LF and the end mark,
// then the block written.
void store_byte(FileStatement& st, uint8_t b) {
    FileControlBlock w = st.work();
    st.buffer().set_data(w.pos(), b);
    if (w.pos() < fs::kBlockSize - 1)
        w.set_pos(uint8_t(w.pos() + 1));
    else
        write_next_block(st);
}
ServiceResult write_line(FileStatement& st) {
    statement_prologue(st);
    if (st.fetch_operand() != operand::kQuote) st.fail(kernel::ERR_BAD_OPERAND);
    for (uint8_t c = st.fetch_operand(); c != operand::kQuote; c = st.fetch_operand())
        store_byte(st, c);
    store_byte(st, '\r');
    store_byte(st, '\n');
    st.buffer().set_data(st.work().pos(), kEndMark);
    if (g_meanwhile) g_meanwhile();
    flush_block(st);
    return st.finish();
}
constexpr FileStatementRow kWriteLine{write_line, fs::FCMD_READ_NEXT, SF_MUST_BE_OPEN};

ServiceResult bring_block(FileStatement& st) {
    statement_prologue(st);
    return st.finish();
}

class FullDiskFrameTest : public FrameTest {
protected:
    explicit FullDiskFrameTest(std::optional<uint64_t> cap = std::nullopt) : FrameTest(cap) {
        g_meanwhile = nullptr;
    }
    ~FullDiskFrameTest() override { g_meanwhile = nullptr; }

    // Writes a record of `text` on the file of the block at kFcbA.
    ServiceResult write_record(const std::string& text) {
        std::vector<uint8_t> operands = {lo(kFcbA), hi(kFcbA), operand::kNone, operand::kQuote};
        for (const char c : text) operands.push_back(uint8_t(c));
        operands.push_back(operand::kQuote);
        return run(kernel::WRITE_RECORD, kWriteLine, operands);
    }
    void expect_failed_with_disk_full(const ServiceResult& r, const std::string& block_before) {
        EXPECT_EQ(r.status, kernel::ERR_DISK_FULL);
        EXPECT_EQ(r.continue_at, kErrorAddress);
        EXPECT_EQ(text_at(kFcbA, fcb::kWorkSize), block_before);
    }
};

class CappedDiskTest : public FullDiskFrameTest {
protected:
    CappedDiskTest() : FullDiskFrameTest(0) {}
};

TEST_F(CappedDiskTest, ARecordThatFillsItsBlockCannotMoveOn) {
    const std::string file = "old record\r\n\x1A";
    write_file(host("TEXT.DAT"), file);
    open_in_service("TEXT.DAT");
    FileControlBlock b = data_file(kFcbA, "TEXT.DAT");
    b.set_pos(12);  // on the end mark
    b.set_error_addr(kErrorAddress);

    // A short record fits its block, which is written in place.
    EXPECT_EQ(write_record("fits").status, kStatusDone);
    const std::string with_it = "old record\r\nfits\r\n\x1A";
    EXPECT_EQ(read_file(host("TEXT.DAT")).substr(0, with_it.size()), with_it);

    b.set_pos(12);
    const std::string at_mark = text_at(kFcbA, fcb::kWorkSize);
    expect_failed_with_disk_full(write_record(std::string(250, 'n')), at_mark);
    EXPECT_EQ(read_file(host("TEXT.DAT")).substr(0, with_it.size()), with_it);
    // What the failed statement left in the buffer is not taken for the file's block.
    const uint64_t before_reads = reads();
    run(kernel::READ_RECORD, {bring_block, fs::FCMD_READ_NEXT, SF_MUST_BE_OPEN},
        {lo(kFcbA), hi(kFcbA), operand::kNone});
    EXPECT_EQ(reads() - before_reads, 1u);
    EXPECT_EQ(block_text(uint16_t(with_it.size())), with_it);
}

// Lines of 50 bytes, five to a block, in 2,047 blocks; then two lines and one of 21 bytes,
// whose line feed is byte 120 of block 2,048, and the end mark after it.
std::string long_text_file() {
    std::string text;
    char line[64];
    for (int i = 0; i < 2047 * 5 + 2; ++i) {
        std::snprintf(line, sizeof line, "%048d\r\n", i);
        text += line;
    }
    text += std::string(19, 'z') + "\r\n\x1A";
    return text;
}

// Page-sized units of the file system: the file's last block ends its 125th page, and
// the block after it would begin the 126th.
constexpr std::size_t kPage = 4096;
constexpr uint16_t kLastBlock = 2048;

TEST_F(FullDiskFrameTest, ARealShortWriteEndsTheFileCleanly) {
    const std::string file = long_text_file();
    ASSERT_EQ(file.size(), (kLastBlock - 1) * 250u + 122);
    const struct {
        const char* what;
        bool full_before;  // the last free page taken before the statement, or during it
    } cases[] = {{"full before the statement", true}, {"full during the statement", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SmallFileSystem small(app(), 126 * kPage);
        if (!small.mounted()) GTEST_SKIP() << "no small file system to fill: " << small.why();
        close_all_in_service();
        write_file(host("TEXT.DAT"), file);
        auto take_the_rest = [this] { write_file(host("FILLER.DAT"), std::string(kPage, 'f')); };
        if (c.full_before) take_the_rest();
        g_meanwhile = c.full_before ? std::function<void()>() : take_the_rest;

        open_in_service("TEXT.DAT");
        FileControlBlock b = data_file(kFcbA, "TEXT.DAT");
        b.set_cur_block(kLastBlock);
        b.set_pos(121);  // on the end mark
        b.set_error_addr(kErrorAddress);
        const std::string before = text_at(kFcbA, fcb::kWorkSize);
        // 129 characters fill the last block, the other 71 go into a new one.
        expect_failed_with_disk_full(write_record(std::string(200, 'n')), before);

        // Everything up to the end mark is as it was, and the mark still ends the text.
        const std::string now = read_file(host("TEXT.DAT"));
        EXPECT_EQ(now.substr(0, file.size()), file);
        EXPECT_LE(now.size(), kLastBlock * 250u);
        EXPECT_EQ(buf().tag(), fs::kEmptyTag);
        g_meanwhile = nullptr;
        std::filesystem::remove(host("FILLER.DAT"));
    }
}

}  // namespace
}  // namespace korvante::datafile::testing
