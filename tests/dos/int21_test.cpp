// DOS through INT 21h from 8086 code: registers, the carry flag and results.
#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

class Int21 : public DosTest {};

TEST_F(Int21, FilesErrorsAndExitCode) {
    std::vector<uint8_t> code = {
        0xB4, 0x3C, 0x31, 0xC9, 0xBA, 0x00, 0x01, 0xCD, 0x21,  // create OUT.TXT
        0x89, 0xC3,                                            // mov bx,ax
        0xB4, 0x40, 0xB9, 0x05, 0x00, 0xBA, 0x10, 0x01, 0xCD, 0x21,  // write 5 bytes
        0xB8, 0x00, 0x42, 0x31, 0xC9, 0xBA, 0x02, 0x00, 0xCD, 0x21,  // seek to 2
        0xA3, 0x28, 0x01,                                      // [0128h] = position
        0xB4, 0x3E, 0xCD, 0x21,                                // close
        0xB8, 0x00, 0x3D, 0xBA, 0x30, 0x01, 0xCD, 0x21,        // open NOPE.TXT
        0x19, 0xF6, 0xA3, 0x20, 0x01, 0x89, 0x36, 0x22, 0x01,  // [0120h] = AX, [0122h] = CF
        0xF8, 0xB4, 0x77, 0xCD, 0x21,                          // an unknown function
        0x19, 0xFF, 0xA3, 0x24, 0x01, 0x89, 0x3E, 0x26, 0x01,  // [0124h] = AX, [0126h] = CF
        0xB4, 0x30, 0xCD, 0x21, 0xA3, 0x2A, 0x01,              // version
        0xB8, 0x2A, 0x4C, 0xCD, 0x21};                         // exit 2Ah
    code.resize(0x100, 0x90);
    auto put = [&](std::size_t at, std::string_view text) {
        if (code.size() < at + text.size() + 1) code.resize(at + text.size() + 1, 0);
        std::copy(text.begin(), text.end(), code.begin() + long(at));
    };
    put(0x100, "out.txt");
    put(0x110, "Hello");
    put(0x130, "NOPE.TXT");
    code.resize(0x140, 0);

    EXPECT_EQ(run(code), 0x2A);
    EXPECT_EQ(read_file(drive_c.path() / "OUT.TXT"), "Hello");
    const auto& m = memory();
    EXPECT_EQ(m.read16(kCodeSegment, 0x128), 2);
    EXPECT_EQ(m.read16(kCodeSegment, 0x120), err::kFileNotFound);
    EXPECT_EQ(m.read16(kCodeSegment, 0x122), 0xFFFF);
    EXPECT_EQ(m.read16(kCodeSegment, 0x124), err::kInvalidFunction);
    EXPECT_EQ(m.read16(kCodeSegment, 0x126), 0xFFFF);
    EXPECT_EQ(m.read16(kCodeSegment, 0x12A), 0x1E03);
}

TEST_F(Int21, MemoryFunctionsReportTheLargestBlockInBx) {
    // mov ah,48h; mov bx,FFFFh; int 21h; mov [0120h],ax; mov [0122h],bx; exit
    const std::vector<uint8_t> code = {0xB4, 0x48, 0xBB, 0xFF, 0xFF, 0xCD, 0x21, 0xA3, 0x20, 0x01,
                                       0x89, 0x1E, 0x22, 0x01, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    ASSERT_TRUE(dos().resize_block(kPsp, 0x1000).ok());
    ASSERT_EQ(run(code), 0);
    EXPECT_EQ(memory().read16(kCodeSegment, 0x120), err::kInsufficientMemory);
    EXPECT_EQ(memory().read16(kCodeSegment, 0x122), 0xA000 - kPsp - 0x1000 - 1);
}

TEST_F(Int21, TimeCountryAndVectors) {
    settings.fixed_clock_seconds = 10 * 3600 + 59 * 60 + 58;
    settings.country = 49;
    // mov ah,2Ch; int 21h; mov [0120h],cx; mov [0122h],dx
    // mov ax,3800h; mov dx,0130h; int 21h; mov [0124h],bx
    // mov ax,3521h; int 21h; mov [0126h],es; exit
    const std::vector<uint8_t> code = {
        0xB4, 0x2C, 0xCD, 0x21, 0x89, 0x0E, 0x20, 0x01, 0x89, 0x16, 0x22, 0x01,
        0xB8, 0x00, 0x38, 0xBA, 0x30, 0x01, 0xCD, 0x21, 0x89, 0x1E, 0x24, 0x01,
        0xB8, 0x21, 0x35, 0xCD, 0x21, 0x8C, 0x06, 0x26, 0x01, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    ASSERT_EQ(run(code), 0);
    const auto& m = memory();
    EXPECT_EQ(m.read16(kCodeSegment, 0x120), 0x0A3B);  // 10:59
    EXPECT_EQ(m.read8(kCodeSegment, 0x123), 58);
    EXPECT_EQ(m.read16(kCodeSegment, 0x124), 49);
    EXPECT_EQ(m.read8(kCodeSegment, 0x132), 'D');
    EXPECT_EQ(m.read8(kCodeSegment, 0x133), 'M');
    EXPECT_EQ(m.read8(kCodeSegment, 0x137), '.');
    EXPECT_EQ(m.read8(kCodeSegment, 0x139), ',');
    EXPECT_EQ(m.read16(kCodeSegment, 0x126), machine::RomStubs::kSegment);
}

}  // namespace
}  // namespace korvante::dos::testing
