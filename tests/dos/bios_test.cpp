#include <type_traits>

#include "dos/bios_data_area.h"
#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

// The BIOS owns its clock and state: a copy would share them and free them twice.
static_assert(!std::is_copy_constructible_v<Bios> && !std::is_copy_assignable_v<Bios>);

class BiosTest : public DosTest {
protected:
    char at(int row, int column) {
        return char(memory().read8(0xB800, uint16_t((row * 80 + column) * 2)));
    }
    uint8_t attr(int row, int column) {
        return memory().read8(0xB800, uint16_t((row * 80 + column) * 2 + 1));
    }
    void fill_rows() {
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) memory().write8(0xB800, uint16_t((r * 80 + c) * 2), uint8_t('A' + r));
    }
};

TEST_F(BiosTest, StartsWithABlankScreenAndTheDataAreaFilledIn) {
    dos();
    EXPECT_EQ(at(0, 0), ' ');
    EXPECT_EQ(attr(24, 79), 0x07);
    const auto& m = memory();
    EXPECT_EQ(m.read8(kBiosDataSegment, bda::kVideoMode), 3);
    EXPECT_EQ(m.read16(kBiosDataSegment, bda::kColumns), 80);
    EXPECT_EQ(m.read8(kBiosDataSegment, bda::kRowsMinusOne), 24);
    EXPECT_EQ(dos().bios().cursor().start_line, 6);
    EXPECT_EQ(dos().bios().cursor().end_line, 7);
}

TEST_F(BiosTest, ScrollMovesOnlyTheWindow) {
    fill_rows();
    Bios& bios = dos().bios();
    bios.scroll_window(true, 1, 0x1F, 1, 1, 3, 5);
    EXPECT_EQ(at(1, 1), 'C');
    EXPECT_EQ(at(2, 5), 'D');
    EXPECT_EQ(at(3, 3), ' ');
    EXPECT_EQ(attr(3, 3), 0x1F);
    EXPECT_EQ(at(1, 0), 'B');  // outside the window
    EXPECT_EQ(at(1, 6), 'B');
    EXPECT_EQ(at(4, 1), 'E');

    fill_rows();
    bios.scroll_window(false, 2, 0x70, 10, 0, 14, 79);
    EXPECT_EQ(at(10, 0), ' ');
    EXPECT_EQ(at(11, 40), ' ');
    EXPECT_EQ(at(12, 79), 'K');
    EXPECT_EQ(at(14, 0), 'M');
    EXPECT_EQ(at(15, 0), 'P');

    // No line count (or one larger than the window) clears it; a far corner is clamped.
    fill_rows();
    bios.scroll_window(true, 0, 0x07, 0, 0, 200, 200);
    EXPECT_EQ(at(0, 0), ' ');
    EXPECT_EQ(at(24, 79), ' ');
}

TEST_F(BiosTest, TeletypeWrapsAndScrollsAtTheBottom) {
    fill_rows();
    Bios& bios = dos().bios();
    bios.set_cursor_position(0, 24, 79);
    bios.teletype('X');
    EXPECT_EQ(at(23, 79), 'X');  // written, then the screen moved up a line
    EXPECT_EQ(at(24, 0), ' ');
    EXPECT_EQ(at(0, 0), 'B');
    EXPECT_EQ(bios.cursor().row, 24);
    EXPECT_EQ(bios.cursor().column, 0);
    bios.teletype('a');
    bios.teletype(0x08);
    bios.teletype('b');
    bios.teletype('\r');
    EXPECT_EQ(at(24, 0), 'b');
    EXPECT_EQ(bios.cursor().column, 0);
    bios.teletype(0x07);
    EXPECT_EQ(console.bells, 1);
    bios.write_char_attr('*', 0x4E, 3);
    EXPECT_EQ(at(24, 2), '*');
    EXPECT_EQ(attr(24, 2), 0x4E);
    EXPECT_EQ(at(24, 3), ' ');
    EXPECT_EQ(bios.cursor().column, 0);  // writing with attributes leaves the cursor
}

TEST_F(BiosTest, RetraceBitsChangeOnEveryRead) {
    auto& ports = machine().ports;
    const uint8_t first = ports.in8(0x3DA);
    const uint8_t second = ports.in8(0x3DA);
    EXPECT_EQ(first ^ second, 0x09);
    EXPECT_EQ(ports.in8(0x3DA), first);
    EXPECT_EQ(ports.in8(0x3BA), 0xFF);  // no monochrome adapter here
}

TEST_F(BiosTest, MonochromeAdapter) {
    settings.monochrome = true;
    EXPECT_EQ(dos().bios().video_mode(), 7);
    EXPECT_EQ(dos().bios().video_segment(), 0xB000);
    EXPECT_EQ(memory().read8(0xB000, 0), ' ');
    EXPECT_EQ(dos().bios().cursor().start_line, 0x0B);
    auto& ports = machine().ports;
    EXPECT_EQ(ports.in8(0x3BA) ^ ports.in8(0x3BA), 0x09);
}

TEST_F(BiosTest, InterruptsFromModuleCode) {
    // mov ah,2; mov bh,0; mov dx,050Ah; int 10h     cursor to row 5, column 10
    // mov ah,3; int 10h; mov [0150h],dx; mov [0156h],cx
    // mov ah,0Fh; int 10h; mov [0152h],ax
    // mov ah,1; int 16h; lahf; mov [0154h],ah       no key: ZF set
    // mov ah,0; int 1Ah; mov [0158h],dx
    // mov ax,4C00h; int 21h
    const std::vector<uint8_t> code = {
        0xB4, 0x02, 0xB7, 0x00, 0xBA, 0x0A, 0x05, 0xCD, 0x10,
        0xB4, 0x03, 0xCD, 0x10, 0x89, 0x16, 0x50, 0x01, 0x89, 0x0E, 0x56, 0x01,
        0xB4, 0x0F, 0xCD, 0x10, 0xA3, 0x52, 0x01,
        0xB4, 0x01, 0xCD, 0x16, 0x9F, 0x88, 0x26, 0x54, 0x01,
        0xB4, 0x00, 0xCD, 0x1A, 0x89, 0x16, 0x58, 0x01,
        0xB8, 0x00, 0x4C, 0xCD, 0x21};
    settings.fixed_clock_seconds = 3600;
    ASSERT_EQ(run(code), 0);
    const auto& m = memory();
    EXPECT_EQ(m.read16(kCodeSegment, 0x150), 0x050A);
    EXPECT_EQ(m.read16(kCodeSegment, 0x156), 0x0607);
    EXPECT_EQ(m.read16(kCodeSegment, 0x152), 0x5003);
    EXPECT_TRUE(m.read8(kCodeSegment, 0x154) & 0x40);
    EXPECT_EQ(m.read16(kCodeSegment, 0x158), 65'544 & 0xFFFF);  // one hour of ticks
    EXPECT_EQ(m.read16(kBiosDataSegment, bda::kCursorPositions), 0x050A);
}

}  // namespace
}  // namespace korvante::dos::testing
