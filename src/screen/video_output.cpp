#include "screen/video_output.h"

#include "screen/attributes.h"
#include "screen/screen_buffer.h"
#include "screen/screen_state.h"
#include "screen/screen_text.h"

namespace korvante::screen {

namespace {

constexpr uint8_t kFullRefreshRows = 24;

bool is_mark(uint8_t ch) {
    switch (ch) {
    case mark::kAltOpen: case mark::kAltClose:
    case mark::kBlinkOpen: case mark::kBlinkClose:
    case mark::kBrightOpen: case mark::kBrightClose:
        return true;
    default:
        return false;
    }
}

// Stores a cell unless the buffer already holds it; reports whether it changed.
bool store_cell(ScreenBuffer& buffer, uint16_t cell, Cell value) {
    if (!ScreenBuffer::holds(cell) || buffer.get(cell) == value) return false;
    buffer.set(cell, value);
    return true;
}

}  // namespace

void full_refresh(kernel::Runtime& rt) {
    const ScreenState& s = screen_state(rt);
    if (s.screen_suppress != 0) return;
    const uint8_t rows = s.screen_rows;
    // From 24 rows on the whole display is drawn: the 25th row shows what follows.
    const uint16_t count = rows < kFullRefreshRows ? uint16_t(kColumns * rows) : kDisplayCells;
    render_range(rt, 0, count);
}

// The pass runs backwards, so a position lies inside a span when the nearest mark of
// its kind after it is a closing mark; where none follows within the pass, the flag
// carried in from the previous pass or update decides.
void render_range(kernel::Runtime& rt, uint16_t first, uint16_t count) {
    if (count == 0) return;
    ScreenState& s = screen_state(rt);
    const ScreenText text(rt, s);
    ScreenBuffer buffer(rt);
    const uint8_t normal = rt.data8(kernel::cell::kNormalAttr);
    const uint8_t alt = rt.data8(kernel::cell::kAltAttr);

    for (uint32_t k = count; k-- > 0;) {
        const uint16_t cell = uint16_t(first + k);
        const uint8_t b = text.cell_source(cell);
        const bool rev = (b & kReverseBit) != 0;
        uint8_t ch = uint8_t(b & ~kReverseBit);

        const uint8_t plain = rev ? s.reverse_attr : normal;
        uint8_t attr = s.span_alt ? (rev ? s.alt_reverse_attr : alt) : plain;
        if (s.span_bright) attr |= kBrightBit;
        if (s.span_blink) attr |= kBlinkBit;

        if (is_mark(ch)) {
            switch (ch) {
            case mark::kAltOpen:
                attr = uint8_t((attr & kIntensityAndBlink) | plain);
                s.span_alt = 0;
                break;
            case mark::kAltClose: s.span_alt = 1; break;
            case mark::kBlinkOpen:
                attr = uint8_t(attr & ~kBlinkBit);
                s.span_blink = 0;
                break;
            case mark::kBlinkClose: s.span_blink = 1; break;
            case mark::kBrightOpen:
                attr = uint8_t(attr & ~kBrightBit);
                s.span_bright = 0;
                break;
            case mark::kBrightClose: s.span_bright = 1; break;
            default: break;
            }
            ch = kBlank;
        }
        store_cell(buffer, cell, Cell{ch, attr});
    }
    transfer_cells(rt, first, count);
}

// Reading order: an opening mark switches its attribute on for what follows, a closing
// mark switches it off. current_attr carries the state from one update to the next
// within a statement.
void update_cell(kernel::Runtime& rt, uint16_t address) {
    ScreenState& s = screen_state(rt);
    ScreenBuffer buffer(rt);
    const uint8_t normal = rt.data8(kernel::cell::kNormalAttr);
    const uint8_t alt = rt.data8(kernel::cell::kAltAttr);
    const uint16_t cell = uint16_t(address - s.view_top);

    uint8_t b = rt.data8(address);
    if (b & kReverseBit) {
        b = uint8_t(b & ~kReverseBit);
        s.current_attr = exchange_colours(s.current_attr);
    }
    const uint8_t old = s.current_attr;
    const uint8_t a = b < s.span_attr_table.size() ? s.span_attr_table[b] : 0;

    Cell value{b, s.current_attr};
    bool ordinary = true;
    if (a != 0 && (b & 1) != 0) {
        if ((a & kIntensityAndBlink) == 0) s.current_attr &= kIntensityAndBlink;
        s.current_attr |= a;
        if (a == alt) s.span_alt = 1;
        else if (a == kBrightBit) s.span_bright = 1;
        else if (a == kBlinkBit) s.span_blink = 1;
        // The mark shows with the attribute that held before it.
        if (store_cell(buffer, cell, Cell{kBlank, old})) transfer_cells(rt, cell, 1);
        return;
    }
    if (a != 0) {
        ordinary = false;
        if (a == alt) {
            s.current_attr = uint8_t((a & kIntensityAndBlink) | normal);
            s.span_alt = 0;
        } else if (a == kBrightBit) {
            s.current_attr &= uint8_t(~kBrightBit);
            s.span_bright = 0;
        } else if (a == kBlinkBit) {
            s.current_attr &= uint8_t(~kBlinkBit);
            s.span_blink = 0;
        } else {
            // alt_attr changed since SCREEN_DEFINE: the stale mark is only a blank.
            ordinary = true;
            b = kBlank;
        }
        value = Cell{kBlank, s.current_attr};
    }
    if (ordinary) {
        value = Cell{b, s.current_attr};
        // Entry keeps the attributes the field was drawn with.
        if (s.input_active && ScreenBuffer::holds(cell) &&
            (s.entry_typing || (s.current_attr & normal) == normal))
            value.attribute = buffer.get(cell).attribute;
    }
    if (store_cell(buffer, cell, value)) transfer_cells(rt, cell, 1);

    // Undo the exchange of a reverse-video character. Only the colour bits are compared,
    // on both sides, so that a normal_attr with intensity or blink set comes back too.
    if ((s.current_attr & kColourBits) == (s.reverse_attr & kColourBits))
        s.current_attr = exchange_colours(s.current_attr);
}

void clear_cells(kernel::Runtime& rt, uint16_t first, uint16_t count) {
    ScreenBuffer buffer(rt);
    const Cell blank{kBlank, rt.data8(kernel::cell::kNormalAttr)};
    for (uint32_t k = 0; k < count; ++k) {
        const uint16_t cell = uint16_t(first + k);
        if (ScreenBuffer::holds(cell)) buffer.set(cell, blank);
    }
    transfer_cells(rt, first, count);
}

// Our video memory has no snow to avoid, so the copy needs no retrace waits on either
// adapter. Cells past the 25 display rows never reach it.
void transfer_cells(kernel::Runtime& rt, uint16_t first, uint16_t count) {
    const ScreenBuffer buffer(rt);
    const uint16_t video = rt.data16(kernel::cell::kVideoSegment);
    uint64_t sent = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint16_t cell = uint16_t(first + k);
        if (cell >= kDisplayCells) continue;
        const Cell value = buffer.get(cell);
        const uint16_t at = uint16_t(2 * cell);
        rt.memory.write8(video, at, value.character);
        rt.memory.write8(video, uint16_t(at + 1), value.attribute);
        ++sent;
    }
    screen_state(rt).cells_transferred += sent;
}

}  // namespace korvante::screen
