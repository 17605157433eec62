// The file service: DOS paths from slots and names, the table of open files, block
// transfers and their results, the disk-full answers.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_error.h"
#include "dos/file_table.h"
#include "fileservice/file_service.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "support/file_fixture.h"

namespace korvante::fileservice {
namespace {

using testing::field_of;
using testing::file_name;
using testing::FileSizeLimit;
using testing::FileTest;
using testing::lettered_blocks;
using testing::read_file;
using testing::write_file;
namespace fsys = std::filesystem;

// Blank-fills the slot before copying, so a short text has the trailing blanks a stored slot has.
// The copy has no bound of its own, so the text must be no longer than the slot.
PathSlotText slot_text(std::string_view text) {
    PathSlotText slot;
    slot.fill(' ');
    for (std::size_t i = 0; i < text.size(); ++i) slot[i] = uint8_t(text[i]);
    return slot;
}

TEST(DosPath, FromSlotAndName) {
    // The name is a field of eleven characters, eight for the name and three for the extension,
    // with no dot. " A B C DT X" splits into " A B C D" and "T X": the first part drops its blanks
    // wherever they stand and gives ABCD, the second stops at its first blank and gives T. A blank
    // extension still leaves the dot.
    const struct {
        // The row with 00h in its name passes the length 11 explicitly, because a string_view made
        // from the bare literal would end at that byte.
        std::string_view slot, name, path;
    } cases[] = {
        {"C:", "DATA    TXT", "C:DATA.TXT"},
        {"C:\\WORK", "DATA    TXT", "C:\\WORK\\DATA.TXT"},
        {"C:\\WORK\\", "DATA    TXT", "C:\\WORK\\DATA.TXT"},
        {"\\", "DATA    TXT", "\\DATA.TXT"},
        {"", "DATA    TXT", "DATA.TXT"},
        {"WORK", "DATA    TXT", "WORK\\DATA.TXT"},
        {"", "AB CD   TXT", "ABCD.TXT"},     // inner blanks dropped
        {"", " A B C DT X", "ABCD.T"},       // the extension ends at its first blank
        {"", "DATA       ", "DATA."},
        {"", "EIGHTCHRDAT", "EIGHTCHR.DAT"},
        {"C:\\A", std::string_view("AB\0CD   DAT", 11), "C:\\A\\AB"},  // DOS stops at 00h
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slot) + " + " + std::string(c.name));
        EXPECT_EQ(dos_path(slot_text(c.slot), file_name(c.name)), c.path);
    }
}

// Each file holds a different text, so the block read back tells which directory the slot led to.
// DATA.TXT exists in two directories for that reason.
TEST_F(FileTest, FilesAreFoundThroughTheirSlots) {
    fsys::create_directories(app() / "WORK" / "OLD");
    write_file(app() / "WORK" / "DATA.TXT", "in work");
    write_file(app() / "WORK" / "OLD" / "DATA.TXT", "in old");
    write_file(app() / "ROOT.TXT", "in root");
    write_file(app() / "ABCD.TXT", "no blanks");
    const struct {
        std::string_view slot, name, text;
    } cases[] = {
        {"C:\\WORK", "DATA    TXT", "in work"}, {"WORK\\OLD\\", "DATA    TXT", "in old"},
        {"C:", "ROOT    TXT", "in root"},       {"\\", "ROOT    TXT", "in root"},
        {"", "ROOT    TXT", "in root"},         {"c:\\work\\old", "data    txt", "in old"},
        {"", "AB CD   TXT", "no blanks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slot) + " + " + std::string(c.name));
        // Slot 5 is set anew for each case. The close at the end of the round matters as well:
        // open files are found by name alone, so a DATA.TXT left open from WORK would answer for
        // the one in WORK\OLD.
        set_slot(5, c.slot);
        ASSERT_EQ(open(c.name, 5), 0x00);
        ASSERT_EQ(send(FCMD_READ_NEXT), 0x00);
        // Only as many characters as the text has are compared, since the rest of the block is
        // zero padding.
        EXPECT_EQ(block_text(uint16_t(c.text.size())), c.text);
        EXPECT_EQ(send(FCMD_CLOSE), 0x00);
    }
}

// Block n of a file of three blocks and 100 bytes, read into a buffer full of 55h.
TEST_F(FileTest, BlocksComeInWholeAndZeroPadded) {
    // Three whole blocks and 100 bytes make 850 bytes. Blocks are counted from 1, so block n
    // starts at (n - 1) * 250: block 4 starts at 750, has 100 bytes from the file and is padded
    // with 150 zeros.
    const std::string file = lettered_blocks(3, 100);
    write_file(host("CUST.DAT"), file);
    // A block past the end and block 0 both give end of file, reset the three block numbers and
    // leave the data as it was. The first row also asks for block 0, yet gets block 1: reading the
    // next block goes by the buffer's next_block, which the open sets to 1, and not by the
    // request.
    const struct {
        uint8_t command;
        uint16_t block;
        uint8_t result;
        uint16_t prev, cur, next;
        std::string data;
    } cases[] = {
        {FCMD_READ_NEXT, 0, 0x00, kNoBlock, 1, 2, file.substr(0, 250)},
        {FCMD_READ_BLOCK, 3, 0x00, 2, 3, 4, file.substr(500, 250)},
        {FCMD_READ_BLOCK_ALT, 2, 0x00, 1, 2, 3, file.substr(250, 250)},
        {FCMD_READ_BLOCK, 4, 0x00, 3, 4, 5, file.substr(750) + std::string(150, '\0')},
        {FCMD_READ_BLOCK, 5, kernel::ERR_END_OF_FILE, kNoBlock, 0, kNoBlock,
         std::string(250, 'U')},
        {FCMD_READ_BLOCK, 0, kernel::ERR_END_OF_FILE, kNoBlock, 0, kNoBlock,
         std::string(250, 'U')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        ASSERT_EQ(open("CUST    DAT"), 0x00);
        // The fill has to follow the open, because an open zeroes the data area and would wipe the
        // pattern.
        mem().fill(kernel::seg::kData, buf().data_address(), kBlockSize, 'U');
        req().set_block(c.block);
        const uint64_t reads = transfers().reads;
        EXPECT_EQ(send(c.command), c.result);
        EXPECT_EQ(req().result(), c.result);
        EXPECT_EQ(req().data_ptr(), buf().data_address());
        EXPECT_EQ(buf().prev_block(), c.prev);
        EXPECT_EQ(buf().cur_block(), c.cur);
        EXPECT_EQ(buf().next_block(), c.next);
        EXPECT_EQ(block_text(), c.data);
        // The counter runs on through the whole test, so the difference is taken. One command may
        // cost one host read at most, also when the block does not exist.
        EXPECT_LE(transfers().reads - reads, 1u);
    }
}

TEST_F(FileTest, OpenResultsAndTheHandle) {
    write_file(host("CUST.DAT"), "x");
    write_file(host("EMPTY.DAT"), "");
    auto& service = file_service_state(rt());

    name_request("NOSUCH  DAT");
    EXPECT_EQ(send(FCMD_OPEN), kernel::ERR_FILE_NOT_FOUND);  // DOS 02h
    // This field has two uses: it holds the handle after an open that worked and the DOS error
    // code after one that failed.
    EXPECT_EQ(service.last_open_handle, dos::err::kFileNotFound);
    set_slot(1, "C:\\NODIR");
    name_request("CUST    DAT", 1);
    EXPECT_EQ(send(FCMD_OPEN), dos::err::kPathNotFound);
    // A slot number the table has no slot for names no directory.
    for (const uint8_t slot : {uint8_t(23), uint8_t(0x7F)}) {
        // The table's slots end at 22, so 23 is the first number past it.
        name_request("CUST    DAT", slot);
        EXPECT_EQ(send(FCMD_OPEN), dos::err::kPathNotFound);
        EXPECT_EQ(send(FCMD_CREATE), dos::err::kPathNotFound);
        EXPECT_EQ(service.last_open_handle, dos::err::kPathNotFound);
    }
    // The content proves that the refused creates did not fall back to the current directory,
    // where CUST.DAT lies and would have been cut to one empty block.
    EXPECT_EQ(read_file(host("CUST.DAT")), "x");

    name_request("CUST    DAT");
    req().set_open_mode(kRefusedOpenMode);
    EXPECT_EQ(send(FCMD_OPEN), kernel::ERR_FILE_REQUEST);
    // A mode that is served replaces the refused one, or the opens below would fail as well.
    req().set_open_mode(0x02);
    // Commands 01h and 0Bh open a file just as FCMD_OPEN does. The whole buffer is filled again in
    // each round, so the block numbers and the zeros are seen to come from that very open.
    for (const uint8_t alias : {uint8_t(0x01), uint8_t(0x0B), FCMD_OPEN}) {
        mem().fill(kernel::seg::kData, buf().address(), kBufferSize, 'U');
        EXPECT_EQ(send(alias), 0x00);
        EXPECT_EQ(buf().prev_block(), kNoBlock);
        EXPECT_EQ(buf().cur_block(), 0);
        EXPECT_EQ(buf().next_block(), 1);
        EXPECT_EQ(block_text(), std::string(250, '\0'));
    }
    // DOS gives a program handles 0 to 4 for its standard devices, so the first file gets 5 or
    // more.
    EXPECT_GE(service.last_open_handle, 5);  // one handle, found again by the name
    EXPECT_EQ(service.table.rows[0].handle, service.last_open_handle);
    // Three opens of one name share the first row; a second row in use would mean that a repeated
    // open took a new handle.
    EXPECT_FALSE(service.table.rows[1].in_use());

    EXPECT_EQ(open("EMPTY   DAT"), 0x00);
    // An empty file opens without an error, and only the first read finds the end. It also turns
    // next_block from 1 into kNoBlock.
    EXPECT_EQ(send(FCMD_READ_NEXT), kernel::ERR_END_OF_FILE);
    EXPECT_EQ(buf().next_block(), kNoBlock);
}

// The two files of the same name differ in content, which shows that the second open does not
// switch to the directory in slot 2.
TEST_F(FileTest, TheTableIsKeyedByTheNameAlone) {
    fsys::create_directory(app() / "OTHER");
    write_file(host("CUST.DAT"), lettered_blocks(1));
    write_file(app() / "OTHER" / "CUST.DAT", "other");
    set_slot(2, "OTHER");
    ASSERT_EQ(open("CUST    DAT"), 0x00);
    // The same name from another directory is the file already open.
    ASSERT_EQ(open("CUST    DAT", 2), 0x00);
    ASSERT_EQ(send(FCMD_READ_NEXT), 0x00);
    EXPECT_EQ(block_text(), lettered_blocks(1));
    // Creating is refused while the name is in the table, even when the slot leads elsewhere.
    // Otherwise the file in OTHER would be emptied.
    EXPECT_EQ(send(FCMD_CREATE), kernel::ERR_FILE_REQUEST);
    EXPECT_EQ(read_file(app() / "OTHER" / "CUST.DAT"), "other");
}

// Starts from a file of 750 bytes to show that the old content is gone: what is left is one block
// of 250 zeros. The second half creates a name that did not exist and must end with the same file.
TEST_F(FileTest, CreateLeavesOneEmptyBlock) {
    write_file(host("NEW.DAT"), lettered_blocks(3));
    name_request("NEW     DAT");
    mem().fill(kernel::seg::kData, buf().data_address(), kBlockSize, 'U');
    ASSERT_EQ(send(FCMD_CREATE), 0x00);
    EXPECT_EQ(read_file(host("NEW.DAT")), std::string(250, '\0'));
    EXPECT_EQ(buf().prev_block(), kNoBlock);
    // The buffer stands at the block just written, unlike after an open, where cur_block is 0 and
    // next_block is 1.
    EXPECT_EQ(buf().cur_block(), 1);
    EXPECT_EQ(buf().next_block(), 2);
    EXPECT_EQ(block_text(), std::string(250, '\0'));
    EXPECT_EQ(transfers().writes, 1u);

    name_request("FRESH   DAT");
    ASSERT_EQ(send(FCMD_CREATE), 0x00);
    EXPECT_EQ(read_file(host("FRESH.DAT")), std::string(250, '\0'));
}

TEST_F(FileTest, TheTwentyFirstFileIsRefusedWithoutOpeningIt) {
    // Counts the process's open descriptors through /proc, so it needs Linux. The directory being
    // read takes a descriptor too, but it does so in both counts and cancels out.
    auto host_descriptors = [] {
        return std::distance(fsys::directory_iterator("/proc/self/fd"), fsys::directory_iterator());
    };
    auto numbered = [](int i) {
        std::string name = "F";
        name += std::to_string(i);
        return name + ".DAT";
    };
    // All 21 files exist on disk, so the refusal of the last one can only come from the full table
    // of twenty.
    for (int i = 0; i < 21; ++i) write_file(host(numbered(i)), "x");
    for (int i = 0; i < 20; ++i) ASSERT_EQ(open(field_of(numbered(i))), 0x00);
    const auto before = host_descriptors();
    EXPECT_EQ(open(field_of(numbered(20))), kernel::ERR_TOO_MANY_FILES);
    EXPECT_EQ(open("NOSUCH  DAT"), kernel::ERR_FILE_NOT_FOUND) << "DOS answers first";
    name_request("NEW     DAT");
    EXPECT_EQ(send(FCMD_CREATE), kernel::ERR_TOO_MANY_FILES);
    // A host file opened before the table was found full, and then not closed, would show here as
    // one descriptor more.
    EXPECT_EQ(host_descriptors(), before);
    // The create must be refused before it touches the disk, or an empty NEW.DAT would stay
    // behind.
    EXPECT_FALSE(fsys::exists(host("NEW.DAT")));
    EXPECT_EQ(open("F7      DAT"), 0x00);  // a name already open is still served

    // Closing any one file frees a row, and the file refused before then opens.
    name_request("F3      DAT");
    EXPECT_EQ(send(FCMD_CLOSE), 0x00);
    EXPECT_EQ(open(field_of(numbered(20))), 0x00);
}

TEST_F(FileTest, CloseAndCloseAll) {
    write_file(host("A.DAT"), "a");
    write_file(host("B.DAT"), "b");
    name_request("A       DAT");
    EXPECT_EQ(send(FCMD_CLOSE), kernel::ERR_NOT_REGISTERED);  // not open
    // Command 04h closes by name as FCMD_CLOSE does, with the same answer for a name that is not
    // open.
    EXPECT_EQ(send(0x04), kernel::ERR_NOT_REGISTERED);
    ASSERT_EQ(open("A       DAT"), 0x00);
    ASSERT_EQ(open("B       DAT"), 0x00);
    name_request("A       DAT");
    EXPECT_EQ(send(0x04), 0x00);
    EXPECT_EQ(send(FCMD_CLOSE), kernel::ERR_NOT_REGISTERED);
    // A read on a closed name answers end of file and not ERR_NOT_REGISTERED, so a caller cannot
    // tell the two cases apart by the result.
    EXPECT_EQ(send(FCMD_READ_NEXT), kernel::ERR_END_OF_FILE);  // no longer served
    // Closes B, which is still open; the second call finds nothing open and succeeds all the same.
    EXPECT_EQ(send(FCMD_CLOSE_ALL), 0x00);
    EXPECT_EQ(send(FCMD_CLOSE_ALL), 0x00);
    for (const FileTableEntry& row : file_service_state(rt()).table.rows)
        EXPECT_FALSE(row.in_use());
}

TEST_F(FileTest, WritesInPlaceAndAdvancing) {
    const std::string file = lettered_blocks(3, 100);
    write_file(host("CUST.DAT"), file);
    ASSERT_EQ(open("CUST    DAT"), 0x00);

    // In place: block 2, header unchanged but next_block.
    req().set_block(2);
    ASSERT_EQ(send(FCMD_READ_BLOCK), 0x00);
    buf().set_data(0, 'x');
    EXPECT_EQ(send(FCMD_WRITE_BLOCK), 0x00);
    std::string expected = file;
    // Block 2 starts at offset 250, so byte 0 of the buffer is byte 250 of the file.
    expected[250] = 'x';
    EXPECT_EQ(read_file(host("CUST.DAT")), expected);
    EXPECT_EQ(buf().prev_block(), 1);
    EXPECT_EQ(buf().cur_block(), 2);
    EXPECT_EQ(buf().next_block(), 3);

    // Advancing inside the file: block 2 written, block 3 read.
    buf().set_data(1, 'y');
    // Uses the position the write before left: cur_block is still 2, so that block is written and
    // block 3 replaces it in the buffer.
    EXPECT_EQ(send(FCMD_WRITE_ADVANCE), 0x00);
    expected[251] = 'y';
    EXPECT_EQ(read_file(host("CUST.DAT")), expected);
    EXPECT_EQ(buf().cur_block(), 3);
    EXPECT_EQ(block_text(), file.substr(500, 250));

    // Advancing at the last block: it is written whole, and the zeroed buffer stands for
    // the block after it, which is not on disk yet (the file's size tells, without a read).
    req().set_block(4);
    ASSERT_EQ(send(FCMD_READ_BLOCK), 0x00);
    // The counters are read after block 4 is loaded, so that its read does not count against the
    // advance.
    const uint64_t writes = transfers().writes, reads = transfers().reads;
    EXPECT_EQ(send(FCMD_WRITE_ADVANCE), 0x00);
    EXPECT_EQ(transfers().writes - writes, 1u);
    EXPECT_EQ(transfers().reads - reads, 0u);
    // The padding of block 4 goes to disk with it: the file grows from 850 to 1000 bytes.
    EXPECT_EQ(read_file(host("CUST.DAT")), expected.substr(0, 850) + std::string(150, '\0'));
    EXPECT_EQ(buf().prev_block(), 4);
    EXPECT_EQ(buf().cur_block(), 5);
    EXPECT_EQ(buf().next_block(), 6);
    EXPECT_EQ(block_text(), std::string(250, '\0'));
}

TEST_F(FileTest, CommandsWithoutAFileAndTheUnserved) {
    mem().fill(kernel::seg::kData, buf().address(), kBufferSize, 'U');
    rt().set_data8(uint16_t(kernel::cell::kNewFileTemplate + kTemplateKind), 'S');  // a module's
    EXPECT_EQ(send(FCMD_NEW_HEADER), 0x00);
    std::string header(kNewFileTemplate.begin(), kNewFileTemplate.end());
    header[kTemplateKind] = 'S';
    // The header is built from the template in the module's data, including the byte changed
    // above, and not from the constant. It is 37 bytes long.
    EXPECT_EQ(block_text(37), header);
    // The other 213 of the 250 bytes keep the fill: unlike an open, this command does not clear
    // the block.
    EXPECT_EQ(text_at(uint16_t(buf().data_address() + 37), 213), std::string(213, 'U'));
    EXPECT_EQ(buf().prev_block(), kNoBlock);
    EXPECT_EQ(buf().cur_block(), 0);
    EXPECT_EQ(buf().next_block(), 0);

    EXPECT_EQ(send(FCMD_NOP), 0x00);
    for (const uint8_t command : {FCMD_SHARED_EXTEND, FCMD_SHARED_WRITE, FCMD_EXCLUSIVE,
                                  FCMD_LOCK_FIELD, uint8_t(0x07), uint8_t(0x1B), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(command));
        // Zeroed first, so that the check below shows a refused command still setting the data
        // pointer.
        req().set_data_ptr(0);
        EXPECT_EQ(send(command), kernel::ERR_FILE_REQUEST);
        EXPECT_EQ(req().data_ptr(), buf().data_address());
        EXPECT_EQ(block_text(37), header);
    }
}

// A disk that takes no more: the free-space check refuses the advance before it writes.
class FullDiskTest : public FileTest {
protected:
    FullDiskTest() : FileTest(0) {}
};

TEST_F(FullDiskTest, AdvanceIsRefusedBeforeWriting) {
    write_file(host("CUST.DAT"), lettered_blocks(2));
    ASSERT_EQ(open("CUST    DAT"), 0x00);
    ASSERT_EQ(send(FCMD_READ_NEXT), 0x00);
    buf().set_data(0, 'x');
    // Block 1 of two lies inside the file and writing it would not make the file longer, yet the
    // advance is refused all the same.
    EXPECT_EQ(send(FCMD_WRITE_ADVANCE), kernel::ERR_DISK_FULL);
    EXPECT_EQ(transfers().writes, 0u);
    EXPECT_EQ(read_file(host("CUST.DAT")), lettered_blocks(2));
    EXPECT_EQ(buf().cur_block(), 1);
    // The buffer keeps both its position and the changed byte, so the caller's data is not lost
    // with the refusal.
    EXPECT_EQ(buf().data(0), 'x');
}

// Writes that the host stores only in part, or not at all, at a file-size limit.
TEST_F(FileTest, ShortWritesAndTheRecovery) {
    // Block 2 of the file as it stands before the failing write.
    const std::string lines = std::string(120, 'a') + "\n" + std::string(128, 'b') + "c";
    const std::string no_line_end(250, 'b');
    const std::string line_end_last = std::string(249, 'b') + "\n";
    std::string ended_early = "abc\r\n\x1A" + std::string(20, 's') + "\n";
    ended_early.resize(250, 's');
    const struct {
        const char* what;
        std::string block2;
        rlim_t limit;
        uint8_t command;  // after block 2 was written and the buffer advanced to block 3
        uint8_t result;
        std::string file;  // afterwards
        AfterFullDisk after = AfterFullDisk::EndTextCleanly;
    } cases[] = {
        {"recovery after the last line feed", lines, 500, FCMD_WRITE_BLOCK,
         kernel::ERR_DISK_FULL, lettered_blocks(1) + lines.substr(0, 121) + "\x1A" +
                                    lines.substr(122)},
        {"recovery without a line feed", no_line_end, 500, FCMD_WRITE_BLOCK,
         kernel::ERR_DISK_FULL, lettered_blocks(1) + "b\x1A" + no_line_end.substr(2)},
        {"recovery past a line feed in the last byte", line_end_last, 500, FCMD_WRITE_BLOCK,
         kernel::ERR_DISK_FULL, lettered_blocks(1) + "b\x1A" + line_end_last.substr(2)},
        {"an index block: the block before is left alone", lines, 500, FCMD_WRITE_BLOCK,
         kernel::ERR_DISK_FULL, lettered_blocks(1) + lines, AfterFullDisk::LeaveAlone},
        {"part of the block stored in place: the disk is full", lines, 600, FCMD_WRITE_BLOCK,
         kernel::ERR_DISK_FULL, lettered_blocks(1) + lines + std::string(100, 'z')},
        {"part of the block stored advancing", lines, 600, FCMD_WRITE_ADVANCE,
         kernel::ERR_DISK_FULL, lettered_blocks(1) + lines + std::string(100, 'z')},
        {"nothing stored advancing: the disk is full", lines, 500, FCMD_WRITE_ADVANCE,
         kernel::ERR_DISK_FULL, lettered_blocks(1) + lines},
        // The text ends at the mark already; the stale lines behind it stay behind it.
        {"recovery in a block that holds an end mark", ended_early, 500, FCMD_WRITE_BLOCK,
         kernel::ERR_DISK_FULL, lettered_blocks(1) + ended_early},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(host("TEXT.DAT"), lettered_blocks(1) + c.block2);
        ASSERT_EQ(open("TEXT    DAT"), 0x00);
        req().set_block(2);
        ASSERT_EQ(send(FCMD_READ_BLOCK), 0x00);
        uint8_t result = 0;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_EQ(send(FCMD_WRITE_ADVANCE), 0x00);  // block 2 fits
            ASSERT_EQ(buf().cur_block(), 3);
            mem().fill(kernel::seg::kData, buf().data_address(), kBlockSize, 'z');
            req().set_command(c.command);
            result = file_service(rt(), area::kFileRequest, c.after);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(read_file(host("TEXT.DAT")), c.file);
        ASSERT_EQ(send(FCMD_CLOSE), 0x00);
    }
}

TEST_F(FileTest, CreateOnAFullDiskSaysSo) {
    name_request("NEW     DAT");
    uint8_t result = 0;
    {
        // 100 bytes are less than the one block a create writes, so the write comes up short.
        FileSizeLimit limit(100);
        result = send(FCMD_CREATE);
    }
    EXPECT_EQ(result, kernel::ERR_DISK_FULL);
    // The part that was stored stays on disk: a failed create does not remove its file.
    EXPECT_EQ(fsys::file_size(host("NEW.DAT")), 100u);
}

// CREATE_FILE's create makes the file with its end mark in one step: on a full disk the
// old file stays as it was and nothing is left beside it.
TEST_F(FileTest, ACreateThatEndsTextMakesTheFileWholeOrLeavesTheOldOne) {
    write_file(host("OLD.DAT"), lettered_blocks(2));
    name_request("OLD     DAT");
    file_service_state(rt()).create_ends_text = true;
    {
        FileSizeLimit limit(100);
        EXPECT_EQ(send(FCMD_CREATE), kernel::ERR_DISK_FULL);
    }
    EXPECT_EQ(read_file(host("OLD.DAT")), lettered_blocks(2));
    EXPECT_FALSE(fsys::exists(host("OLD.DAT.$")));

    file_service_state(rt()).create_ends_text = true;
    ASSERT_EQ(send(FCMD_CREATE), 0x00);
    const std::string made = '\x1A' + std::string(249, '\0');
    EXPECT_EQ(read_file(host("OLD.DAT")), made);
    EXPECT_EQ(block_text(), made);
    EXPECT_EQ(buf().cur_block(), 1);
    EXPECT_EQ(buf().next_block(), 2);
    EXPECT_FALSE(file_service_state(rt()).create_ends_text);
}

// The host writes of a run, as the fault injector sees them, while it lives.
class HostWritesSeen {
public:
    HostWritesSeen() {
        seen().clear();
        dos::set_host_write_hook([](dos::HostWrite w) { seen().push_back(w); });
    }
    ~HostWritesSeen() { dos::set_host_write_hook(nullptr); }
    HostWritesSeen(const HostWritesSeen&) = delete;
    HostWritesSeen& operator=(const HostWritesSeen&) = delete;
    static std::vector<dos::HostWrite>& seen() {
        static std::vector<dos::HostWrite> writes;
        return writes;
    }
};

class SyncedFileTest : public FileTest {
protected:
    SyncedFileTest() : FileTest(std::nullopt, true) {}
};

// A change of two blocks at once: block 1 all X, block 2 all Y.
std::array<ChangedBlock, 2> blocks_of_x_and_y() {
    std::array<ChangedBlock, 2> blocks{};
    blocks[0].number = 1;
    blocks[1].number = 2;
    blocks[0].bytes.fill('X');
    blocks[1].bytes.fill('Y');
    return blocks;
}

// With --sync a directory's entries reach the disk in the order of a change: a journal's
// name before any block is written in place, its removal before the change returns, and
// a file made afresh in its place before it is written on.
TEST_F(SyncedFileTest, DirectoryEntriesReachTheDiskInTheOrderOfTheChange) {
    using W = dos::HostWrite;
    write_file(host("CUST.DAT"), lettered_blocks(2));
    ASSERT_EQ(open("CUST    DAT"), 0x00);
    const std::array<ChangedBlock, 2> blocks = blocks_of_x_and_y();
    {
        const HostWritesSeen writes;
        ASSERT_EQ(write_blocks_together(rt(), area::kFileRequest, blocks), 0x00);
        EXPECT_EQ(writes.seen(), (std::vector<W>{W::Create, W::Write, W::SyncDirectory, W::Write,
                                                 W::Write, W::Remove, W::SyncDirectory}));
    }
    EXPECT_EQ(read_file(host("CUST.DAT")), std::string(250, 'X') + std::string(250, 'Y'));
    EXPECT_FALSE(fsys::exists(host("CUST.DA$")));

    name_request("NEW     DAT");
    file_service_state(rt()).create_ends_text = true;
    const HostWritesSeen writes;
    ASSERT_EQ(send(FCMD_CREATE), 0x00);
    EXPECT_EQ(writes.seen(), (std::vector<W>{W::Create, W::Write, W::Rename, W::SyncDirectory}));
}

// A change stopped once its journal is whole, before any block is written in place.
struct StoppedAfterJournal {};

// The next open finishes the change through a handle of its own; another handle of this
// session, which has the file's blocks in the session's block cache, reads the change too.
TEST_F(FileTest, AReplayedJournalIsSeenThroughEveryHandleOfTheFile) {
    write_file(host("CUST.DAT"), lettered_blocks(2));
    const auto held = rt().dos.open_file("CUST.DAT", 2);
    ASSERT_TRUE(held.ok());
    const auto read_held = [&] {
        std::string text(600, '\0');
        EXPECT_TRUE(rt().dos.seek_handle(held.value, 0, 0).ok());
        const auto got = rt().dos.read_bytes(
            held.value, {reinterpret_cast<uint8_t*>(text.data()), text.size()});
        text.resize(got.value);
        return text;
    };
    ASSERT_EQ(read_held(), lettered_blocks(2));

    ASSERT_EQ(open("CUST    DAT"), 0x00);
    const std::array<ChangedBlock, 2> blocks = blocks_of_x_and_y();
    static int writes = 0;
    writes = 0;
    dos::set_host_write_hook([](dos::HostWrite w) {
        if (w == dos::HostWrite::Write && ++writes == 2) throw StoppedAfterJournal{};
    });
    EXPECT_THROW((void)write_blocks_together(rt(), area::kFileRequest, blocks), StoppedAfterJournal);
    dos::set_host_write_hook(nullptr);
    ASSERT_TRUE(fsys::exists(host("CUST.DA$")));
    ASSERT_EQ(read_held(), lettered_blocks(2));
    ASSERT_EQ(send(FCMD_CLOSE), 0x00);

    ASSERT_EQ(open("CUST    DAT"), 0x00);
    EXPECT_FALSE(fsys::exists(host("CUST.DA$")));
    const std::string changed = std::string(250, 'X') + std::string(250, 'Y');
    EXPECT_EQ(read_file(host("CUST.DAT")), changed);
    EXPECT_EQ(read_held(), changed);
}

}  // namespace
}  // namespace korvante::fileservice
