#include "screen/display_items.h"

#include "kernel/errors.h"
#include "screen/screen_state.h"
#include "screen/screen_text.h"
#include "screen/video_output.h"
#include "values/operand_resolver.h"
#include "values/register_table.h"

namespace korvante::screen {

namespace {

constexpr uint8_t kFromRegister = 0x80;
constexpr uint8_t kHighlightOn = 0x80;

// Draws n bytes just stored at p: one cell in reading order, more as a range.
void draw_stored(kernel::Runtime& rt, const ScreenState& s, uint16_t p, uint16_t n) {
    if (n == 1)
        update_cell(rt, p);
    else if (n >= 2)
        render_range(rt, uint16_t(p - s.view_top), n);
}

void literal(kernel::OperandStream& operands, kernel::Runtime& rt) {
    // Find the closing quote before writing anything: a literal that never ends must
    // not run over the whole screen image.
    const uint16_t start = operands.cursor();
    uint32_t n = 0;
    while (rt.code8(uint16_t(start + n)) != item::kLiteral) {
        if (++n > 0xFFFE) kernel::raise_error(kernel::ERR_BAD_ITEM);
    }
    ScreenState& s = screen_state(rt);
    ScreenText text(rt, s);
    const uint16_t p = s.screen_pos;
    for (uint32_t k = 0; k < n; ++k) {
        text.set(s.screen_pos, uint8_t(operands.byte() | s.literal_highlight));
        ++s.screen_pos;
    }
    operands.byte();  // the closing quote
    draw_stored(rt, s, p, uint16_t(n));
    s.literal_highlight = 0;
}

uint8_t coordinate(kernel::Runtime& rt, uint8_t b) {
    return (b & kFromRegister) ? values::register_ref(rt, uint8_t(b & 0x0F)).low_byte : b;
}

void position(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint8_t column = coordinate(rt, operands.byte());
    const uint8_t row = coordinate(rt, operands.byte());
    ScreenState& s = screen_state(rt);
    s.screen_pos = ScreenText(rt, s).address(column, row);
}

void clear_to_end_of_line(kernel::Runtime& rt) {
    const ScreenState& s = screen_state(rt);
    if (s.screen_pos < rt.shared.screen_base) return;
    const uint16_t column = uint16_t((s.screen_pos - rt.shared.screen_base) % kScreenColumns);
    const uint16_t count = uint16_t(kScreenColumns - column);
    ScreenText(rt, s).fill(s.screen_pos, count, kBlank);
    clear_cells(rt, uint16_t(s.screen_pos - s.view_top), count);
}

void clear_to_end_of_screen(kernel::Runtime& rt) {
    const ScreenState& s = screen_state(rt);
    if (s.screen_pos < s.view_top) return;
    const uint16_t d = uint16_t(s.screen_pos - s.view_top);
    if (d > kScreenCells) return;
    clear_cells(rt, d, uint16_t(kScreenCells - d));

    ScreenText text(rt, s);
    if (s.screen_pos < rt.shared.screen_base) return;
    const uint32_t offset = uint32_t(s.screen_pos - rt.shared.screen_base);
    if (offset < text.size()) text.fill(s.screen_pos, text.size() - offset, kBlank);
}

}  // namespace

bool show_variable(kernel::OperandStream&, kernel::Runtime& rt, const VariableItem& variable) {
    const values::ResolvedOperand v =
        values::resolve_operand(rt, variable.descriptor, variable.index_register);
    ScreenState& s = screen_state(rt);
    ScreenText text(rt, s);
    const uint16_t p = s.screen_pos;
    // Byte by byte from the front, so a screen variable that overlaps its own
    // destination copies as it always has.
    for (uint16_t k = 0; k < v.length; ++k) {
        text.set(s.screen_pos, rt.data8(uint16_t(v.address + k)));
        ++s.screen_pos;
    }
    render_range(rt, uint16_t(p - s.view_top), v.length);
    return false;
}

void run_display_items(kernel::OperandStream& operands, kernel::Runtime& rt,
                       const DisplayItemHandlers& handlers) {
    // Every item takes at least one byte, so a list that has not ended after as many
    // items as the code segment has bytes has no end: refuse it rather than run for ever.
    // Going back to an earlier item (an entry field taken again) starts the count afresh.
    for (uint32_t items = 0;; ++items) {
        if (items > 0xFFFF) kernel::raise_error(kernel::ERR_BAD_ITEM);
        const uint16_t start = operands.cursor();
        const uint8_t b = operands.byte();
        const bool variable = b >= item::kFirstVariable && b <= item::kLastVariable;
        if (!variable && handlers.before_other_item) handlers.before_other_item(rt);
        switch (b) {
        case item::kEnd: return;
        case item::kClearScreen: clear_to_end_of_screen(rt); break;
        case item::kClearLine: clear_to_end_of_line(rt); break;
        case item::kLiteral: literal(operands, rt); break;
        case item::kPosition: position(operands, rt); break;
        // Stays set through positions, clears and variables until a literal uses it.
        case item::kHighlight: screen_state(rt).literal_highlight = kHighlightOn; break;
        default: {
            if (!variable) kernel::raise_error(kernel::ERR_BAD_ITEM);
            const VariableItem item{operands.word(), uint8_t(b & 0x0F), start};
            if (handlers.variable(operands, rt, item)) items = 0;
            break;
        }
        }
    }
}

}  // namespace korvante::screen
