// INT 10h (video), 16h (keyboard), 1Ah (clock) for module code: registers to the Bios
// methods and back. Functions a program may try and we do not keep do nothing, as on a
// BIOS without them.
#include "dos/bios_data_area.h"
#include "dos/dos_impl.h"

namespace korvante::dos {

using machine::Cpu;
using namespace text_screen;

// Each handler switches on AH, hands the other registers to the Bios object and puts the answers
// back in the caller's registers; an AH without a case leaves them as they were. Nothing is stored
// here: cursor position, cursor shape and shift states live in the BIOS data area, characters and
// attributes in video memory. Reading or writing at the cursor uses page 0's position, whatever
// page BH names.
void Dos::Impl::int10(Cpu& cpu) {
    auto& s = cpu.state;
    Bios& bios = *dos.bios_;
    auto& m = cpu.memory();
    const uint16_t video = bios.video_segment();
    switch (s.ah()) {
    case 0x00:  // set mode: the adapter keeps its one text mode; the screen is cleared
        bios.scroll_window(true, 0, kNormalAttr, 0, 0, kRows - 1, kColumns - 1);
        bios.set_cursor_position(0, 0, 0);
        break;
    case 0x01:
        bios.set_cursor_shape(s.ch(), s.cl());
        break;
    case 0x02:
        bios.set_cursor_position(s.bh(), s.dh(), s.dl());
        break;
    case 0x03: {
        // A page of 8 or more is answered as page 0. The shape is common to the pages, so it alone
        // is taken from cursor(), whose row and column are page 0's.
        const uint8_t page = s.bh() < kPages ? s.bh() : 0;
        const uint16_t at = uint16_t(bda::kCursorPositions + page * 2);
        s.set_dl(m.read8(kBiosDataSegment, at));
        s.set_dh(m.read8(kBiosDataSegment, uint16_t(at + 1)));
        const CursorState c = bios.cursor();
        s.set_ch(c.start_line);
        s.set_cl(c.end_line);
        break;
    }
    case 0x06:
    case 0x07:
        bios.scroll_window(s.ah() == 0x06, s.al(), s.bh(), s.ch(), s.cl(), s.dh(), s.dl());
        break;
    case 0x08: {
        const CursorState c = bios.cursor();
        // Row 2, column 5 gives (2 * 80 + 5) * 2 = 330: the character is at 330, its attribute at
        // 331. A cursor may have been set outside the screen, hence the clamping.
        const uint16_t at = uint16_t((std::min<int>(c.row, kRows - 1) * kColumns +
                                      std::min<int>(c.column, kColumns - 1)) * 2);
        s.set_al(m.read8(video, at));
        s.set_ah(m.read8(video, uint16_t(at + 1)));
        break;
    }
    case 0x09:
        bios.write_char_attr(s.al(), s.bl(), s.cx());
        break;
    case 0x0A: {  // character only: each cell keeps its attribute
        const CursorState c = bios.cursor();
        const int first = std::min<int>(c.row, kRows - 1) * kColumns +
                          std::min<int>(c.column, kColumns - 1);
        // From row 24, column 70 (cell 1990), a count of 20 stops at 2000 after ten cells. The int
        // sum cannot wrap, even for CX = FFFFh.
        const int last = std::min<int>(first + s.cx(), kCells);
        for (int cell = first; cell < last; ++cell) m.write8(video, uint16_t(cell * 2), s.al());
        break;
    }
    case 0x0E:
        bios.teletype(s.al());
        break;
    case 0x0F:
        s.set_al(bios.video_mode());
        s.set_ah(kColumns);
        s.set_bh(0);
        break;
    default:
        break;
    }
}

void Dos::Impl::int16(Cpu& cpu) {
    auto& s = cpu.state;
    Bios& bios = *dos.bios_;
    auto word = [](const Key& k) { return uint16_t(k.scan << 8 | k.ascii); };
    switch (s.ah()) {
    case 0x00:
    case 0x10:
        s.ax() = word(bios.read_key());
        break;
    case 0x01:
    case 0x11: {
        // The key stays waiting for a later AH = 00h; with none, AX is kept.
        const std::optional<Key> k = bios.poll_key();
        set_caller_flag(cpu, machine::flags::ZF, !k);
        if (k) s.ax() = word(*k);
        break;
    }
    case 0x02:
    case 0x12:
        s.set_al(cpu.memory().read8(kBiosDataSegment, bda::kKeyboardFlags));
        break;
    default:
        break;
    }
}

void Dos::Impl::int1a(Cpu& cpu) {
    auto& s = cpu.state;
    Bios& bios = *dos.bios_;
    switch (s.ah()) {
    case 0x00: {
        // Read the ticks first: that reading may raise the midnight flag fetched below.
        const uint32_t t = bios.ticks();
        s.cx() = uint16_t(t >> 16);
        s.dx() = uint16_t(t);
        s.set_al(bios.midnight_passed() ? 1 : 0);
        break;
    }
    case 0x01:
        bios.set_ticks(uint32_t(s.cx()) << 16 | s.dx());
        break;
    default:
        break;
    }
}

}  // namespace korvante::dos
