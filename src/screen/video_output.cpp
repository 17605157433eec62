#include "screen/video_output.h"

#include <algorithm>
#include <cstring>

#include "screen/attributes.h"
#include "screen/refresh_shadow.h"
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

uint8_t carried_spans(const ScreenState& s) {
    return uint8_t((s.span_alt ? RefreshShadow::kInAlt : 0) |
                   (s.span_bright ? RefreshShadow::kInBright : 0) |
                   (s.span_blink ? RefreshShadow::kInBlink : 0));
}

// The pass runs backwards, so a position lies inside a span when the nearest mark of
// its kind after it is a closing mark; where none follows within the pass, the flag
// carried in from the previous pass or update decides. With `record`, the pass notes each
// cell's byte and span state (cells 0 to count-1 of the display only).
void render_pass(kernel::Runtime& rt, uint16_t first, uint16_t count, RefreshShadow* record) {
    ScreenState& s = screen_state(rt);
    const ScreenText text(rt, s);
    ScreenBuffer buffer(rt);
    const uint8_t normal = rt.data8(kernel::cell::kNormalAttr);
    const uint8_t alt = rt.data8(kernel::cell::kAltAttr);

    for (uint32_t k = count; k-- > 0;) {
        const uint16_t cell = uint16_t(first + k);
        const uint8_t b = text.cell_source(cell);
        if (record != nullptr) {
            record->source[k] = b;
            record->spans[k] = carried_spans(s);
        }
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
                s.span_alt = false;
                break;
            case mark::kAltClose: s.span_alt = true; break;
            case mark::kBlinkOpen:
                attr = uint8_t(attr & ~kBlinkBit);
                s.span_blink = false;
                break;
            case mark::kBlinkClose: s.span_blink = true; break;
            case mark::kBrightOpen:
                attr = uint8_t(attr & ~kBrightBit);
                s.span_bright = false;
                break;
            case mark::kBrightClose: s.span_bright = true; break;
            default: break;
            }
            ch = kBlank;
        }
        store_cell(buffer, cell, Cell{ch, attr});
    }
}

// The bytes of `size` from segment:offset when they lie in one piece of the megabyte.
const uint8_t* flat(const machine::Memory& memory, uint16_t segment, uint16_t offset,
                    uint32_t size) {
    const uint32_t start = machine::linear_address(segment, offset);
    if (uint32_t(offset) + size > 0x10000 || start + size > machine::kMemorySize) return nullptr;
    return memory.data() + start;
}

// Renders again only the cells whose byte changed since the last full pass, the buffer
// cells written since and the video cells written over; false, with nothing done, when
// that would not give what a full pass gives (a mark moved, or the memory wraps).
bool refresh_changes(kernel::Runtime& rt, RefreshShadow& shadow, uint16_t count) {
    const ScreenState& s = screen_state(rt);
    ScreenBuffer buffer(rt);
    const uint8_t* text = flat(rt.memory, kernel::seg::kData, s.view_top, count);
    const uint8_t* cells = flat(rt.memory, buffer.segment(), 0, uint32_t(count) * 2);
    const uint8_t* video = flat(rt.memory, shadow.inputs.video_segment, 0, uint32_t(count) * 2);
    if (text == nullptr || cells == nullptr || video == nullptr) return false;
    const auto row_length = [count](uint16_t row_start) {
        return std::min<uint16_t>(kScreenColumns, uint16_t(count - row_start));
    };
    for (uint16_t row_start = 0; row_start < count;
         row_start = uint16_t(row_start + kScreenColumns)) {
        const uint16_t n = row_length(row_start);
        if (std::memcmp(text + row_start, shadow.source.data() + row_start, n) == 0) continue;
        for (uint16_t k = row_start; k < row_start + n; ++k)
            if (text[k] != shadow.source[k] && (is_mark(uint8_t(text[k] & ~kReverseBit)) ||
                                                is_mark(uint8_t(shadow.source[k] & ~kReverseBit))))
                return false;
    }

    const RefreshShadow::Inputs& in = shadow.inputs;
    static_assert(sizeof(Cell) == 2);
    for (uint16_t row_start = 0; row_start < count;
         row_start = uint16_t(row_start + kScreenColumns)) {
        const uint16_t n = row_length(row_start);
        if (std::memcmp(text + row_start, shadow.source.data() + row_start, n) == 0 &&
            std::memcmp(cells + 2 * row_start, shadow.buffer.data() + row_start, 2u * n) == 0 &&
            std::memcmp(video + 2 * row_start, cells + 2 * row_start, 2u * n) == 0)
            continue;
        for (uint16_t cell = row_start; cell < row_start + n; ++cell) {
            const uint8_t b = text[cell];
            if (b != shadow.source[cell] || !(buffer.get(cell) == shadow.buffer[cell])) {
                // Not a mark: marks are where they were, and a cell inside a span keeps it.
                const uint8_t spans = shadow.spans[cell];
                const bool rev = (b & kReverseBit) != 0;
                uint8_t attr = (spans & RefreshShadow::kInAlt) ? (rev ? in.alt_reverse : in.alt)
                                                               : (rev ? in.reverse : in.normal);
                if (spans & RefreshShadow::kInBright) attr |= kBrightBit;
                if (spans & RefreshShadow::kInBlink) attr |= kBlinkBit;
                const uint8_t ch = uint8_t(b & ~kReverseBit);
                Cell value{ch, attr};
                if (is_mark(ch)) value = shadow.buffer[cell];  // a mark's blank as drawn
                store_cell(buffer, cell, value);
                shadow.source[cell] = b;
                shadow.buffer[cell] = value;
            }
            if (std::memcmp(video + 2 * cell, cells + 2 * cell, 2) != 0)
                transfer_cells(rt, cell, 1);
        }
    }
    return true;
}

}  // namespace

void full_refresh(kernel::Runtime& rt) {
    ScreenState& s = screen_state(rt);
    if (s.screen_suppress) return;
    const uint8_t rows = s.screen_rows;
    // From 24 rows on the whole display is drawn: the 25th row shows what follows.
    const uint16_t count = rows < kFullRefreshRows ? uint16_t(kScreenColumns * rows) : kScreenCells;
    if (count == 0) return;

    RefreshShadow& shadow = refresh_shadow(rt);
    const ScreenBuffer buffer(rt);
    const RefreshShadow::Inputs inputs{s.view_top,
                                       count,
                                       buffer.segment(),
                                       rt.data16(kernel::cell::kVideoSegment),
                                       rt.data8(kernel::cell::kNormalAttr),
                                       rt.data8(kernel::cell::kAltAttr),
                                       s.reverse_attr,
                                       s.alt_reverse_attr,
                                       carried_spans(s)};
    if (shadow.valid && shadow.inputs == inputs && refresh_changes(rt, shadow, count)) {
        // The marks are where they were, so the pass would carry out what it did.
        s.span_alt = (shadow.spans_out & RefreshShadow::kInAlt) != 0;
        s.span_bright = (shadow.spans_out & RefreshShadow::kInBright) != 0;
        s.span_blink = (shadow.spans_out & RefreshShadow::kInBlink) != 0;
        return;
    }
    render_pass(rt, 0, count, &shadow);
    transfer_cells(rt, 0, count);
    for (uint16_t cell = 0; cell < count; ++cell) shadow.buffer[cell] = buffer.get(cell);
    shadow.inputs = inputs;
    shadow.spans_out = carried_spans(s);
    shadow.valid = true;
}

void render_range(kernel::Runtime& rt, uint16_t first, uint16_t count) {
    if (count == 0) return;
    render_pass(rt, first, count, nullptr);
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
        if (a == alt) s.span_alt = true;
        else if (a == kBrightBit) s.span_bright = true;
        else if (a == kBlinkBit) s.span_blink = true;
        // The mark shows with the attribute that held before it.
        if (store_cell(buffer, cell, Cell{kBlank, old})) transfer_cells(rt, cell, 1);
        return;
    }
    if (a != 0) {
        ordinary = false;
        if (a == alt) {
            s.current_attr = uint8_t((a & kIntensityAndBlink) | normal);
            s.span_alt = false;
        } else if (a == kBrightBit) {
            s.current_attr &= uint8_t(~kBrightBit);
            s.span_bright = false;
        } else if (a == kBlinkBit) {
            s.current_attr &= uint8_t(~kBlinkBit);
            s.span_blink = false;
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
        if (cell >= kScreenCells) continue;
        const Cell value = buffer.get(cell);
        const uint16_t at = uint16_t(2 * cell);
        rt.memory.write8(video, at, value.character);
        rt.memory.write8(video, uint16_t(at + 1), value.attribute);
        ++sent;
    }
    screen_state(rt).cells_transferred += sent;
}

}  // namespace korvante::screen
