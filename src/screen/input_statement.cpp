#include "screen/input_statement.h"

#include "kernel/errors.h"
#include "screen/display_items.h"
#include "screen/keyboard.h"
#include "screen/numeric_entry.h"
#include "screen/screen_state.h"
#include "screen/screen_text.h"
#include "screen/video_output.h"
#include "values/operand_resolver.h"
#include "values/var_descriptor.h"

namespace korvante::screen {

namespace {

// Keys of an entry field, as read_entry_key delivers them (key::*), and the scan codes of
// the extended keys it acts on.
constexpr uint8_t kFirstHighCharacter = 0x80;
namespace scan {
constexpr uint8_t kShiftTab = 0x0F;
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDel = 0x53;
constexpr uint8_t kCtrlEnd = 0x75;
}  // namespace scan

constexpr uint8_t kBlank = 0x20;

// Left for the field's cursor: the row below the screen, so the cursor is out of sight
// with its shape still visible.
constexpr uint8_t kParkedCursorRow = kScreenRows;

// What a key does to the field: nothing more (read the next), leave it, take it again
// from its start, or go back to the field before it.
enum class FieldEnd { Stay, Leave, Again, PreviousField };

// True while INPUT runs: typed characters keep the attributes of their cells.
class InputActive {
public:
    explicit InputActive(ScreenState& s) : s_(s) { s_.input_active = true; }
    ~InputActive() { s_.input_active = false; }
    InputActive(const InputActive&) = delete;
    InputActive& operator=(const InputActive&) = delete;

private:
    ScreenState& s_;
};

void cursor_at(kernel::Runtime& rt, ScreenState& s, uint16_t address) {
    const uint16_t d = uint16_t(address - s.view_top);
    s.cursor_col = uint8_t(d % kScreenColumns);
    s.cursor_row = uint8_t(d / kScreenColumns);
    set_cursor(rt);
}

void cursor_right(kernel::Runtime& rt, ScreenState& s) {
    if (++s.cursor_col == kScreenColumns) {
        s.cursor_col = 0;
        ++s.cursor_row;
    }
    set_cursor(rt);
}

void cursor_left(kernel::Runtime& rt, ScreenState& s) {
    if (s.cursor_col == 0) {
        s.cursor_col = kScreenColumns - 1;
        --s.cursor_row;
    } else {
        --s.cursor_col;
    }
    set_cursor(rt);
}

// Types ch at the entry position; true when that leaves the field (an auto-exit field
// typed full).
bool type_character(kernel::Runtime& rt, ScreenState& s, uint8_t ch) {
    const FieldState& f = s.field;
    if (s.entry_index == f.field_len) {
        sound_bell(rt);
        return false;
    }
    ScreenText(rt, s).set(s.screen_pos, ch);
    s.entry_typing = true;
    update_cell(rt, s.screen_pos);
    s.entry_typing = false;
    ++s.screen_pos;
    if (++s.entry_index == f.field_len)
        return (f.field_flags & values::DESC_AUTO_EXIT) != 0;  // the cursor stays on the last
    cursor_right(rt, s);
    return false;
}

// Draws the field's cells from `from` to its end, each with the attribute it has.
void redraw_field_from(kernel::Runtime& rt, ScreenState& s, uint16_t from) {
    const uint16_t end = uint16_t(s.field.field_addr + s.field.field_len);
    s.entry_typing = true;
    for (uint16_t at = from; at < end; ++at) update_cell(rt, at);
    s.entry_typing = false;
}

// The editing keys (ScreenState::editing_keys) ------------------------------------------

// Takes the character at `at` out of the field: the rest moves one position left and a
// blank comes in at the end.
void close_up(kernel::Runtime& rt, ScreenState& s, uint16_t at) {
    const uint16_t end = uint16_t(s.field.field_addr + s.field.field_len);
    ScreenText text(rt, s);
    for (uint16_t p = at; p < end; ++p)
        text.set(p, p + 1 < end ? text.at(uint16_t(p + 1)) : kBlank);
    redraw_field_from(rt, s, at);
}

// Backspace: the character before the entry position goes, and the position with it.
void delete_before(kernel::Runtime& rt, ScreenState& s) {
    if (s.entry_index == 0) {
        sound_bell(rt);
        return;
    }
    // A full field's cursor already stands on its last position.
    const bool full = s.entry_index == s.field.field_len;
    --s.entry_index;
    --s.screen_pos;
    if (!full) cursor_left(rt, s);
    close_up(rt, s, s.screen_pos);
}

// Del: the character at the entry position goes; Ctrl-End: blanks from it to the end.
void delete_at(kernel::Runtime& rt, ScreenState& s, bool to_the_end) {
    if (s.entry_index == s.field.field_len) {
        sound_bell(rt);  // nothing under the position: the field is typed full
        return;
    }
    if (!to_the_end) {
        close_up(rt, s, s.screen_pos);
        return;
    }
    ScreenText text(rt, s);
    for (uint16_t p = s.screen_pos; p < s.field.field_addr + s.field.field_len; ++p)
        text.set(p, kBlank);
    redraw_field_from(rt, s, s.screen_pos);
}

FieldEnd on_extended_key(kernel::Runtime& rt, ScreenState& s, uint8_t scan_code) {
    switch (scan_code) {
    case scan::kShiftTab:
        if (s.field_count == 0) break;
        return FieldEnd::PreviousField;
    case scan::kLeft:
        if (s.entry_index == 0) break;
        {
            // A full field's cursor already stands on its last position.
            const bool full = s.entry_index == s.field.field_len;
            --s.entry_index;
            --s.screen_pos;
            if (!full) cursor_left(rt, s);
        }
        return FieldEnd::Stay;
    case scan::kRight:
        // Steps over the character that is there, as if it were typed.
        return type_character(rt, s, ScreenText(rt, s).at(s.screen_pos)) ? FieldEnd::Leave
                                                                          : FieldEnd::Stay;
    case scan::kHome:
        return FieldEnd::Again;
    case scan::kEnd:
        s.entry_ended = kEntryEnded;
        return FieldEnd::Leave;
    case scan::kDel:
    case scan::kCtrlEnd:
        if (!s.editing_keys) break;
        delete_at(rt, s, scan_code == scan::kCtrlEnd);
        return FieldEnd::Stay;
    default:
        break;
    }
    sound_bell(rt);
    return FieldEnd::Stay;
}

FieldEnd on_key(kernel::Runtime& rt, ScreenState& s, uint8_t typed) {
    if (typed == key::kExtended) return on_extended_key(rt, s, read_key(rt));
    if (typed == key::kEnter || typed == key::kTab) return FieldEnd::Leave;
    if (s.editing_keys && typed == key::kBackspace) {
        delete_before(rt, s);
        return FieldEnd::Stay;
    }
    if (s.editing_keys && typed == key::kEsc) {
        sound_bell(rt);
        return FieldEnd::Stay;
    }
    if (typed == key::kCtrlZ || typed >= kFirstHighCharacter) {
        sound_bell(rt);
        return FieldEnd::Stay;
    }
    // Everything else is typed: control characters and the span marks too.
    return type_character(rt, s, typed) ? FieldEnd::Leave : FieldEnd::Stay;
}

FieldEnd edit_field(kernel::Runtime& rt, ScreenState& s) {
    while (true) {
        const FieldEnd end = on_key(rt, s, read_entry_key(rt));
        if (end != FieldEnd::Stay) return end;
    }
}

// The field is left; false when its number was refused and it is to be entered again.
bool leave_field(kernel::Runtime& rt, ScreenState& s) {
    s.cursor_row = kParkedCursorRow;
    set_cursor(rt);
    const FieldState& f = s.field;
    s.screen_pos = uint16_t(f.field_addr + f.field_len);
    if ((f.field_flags & values::DESC_NUMERIC) && !check_numeric_field(rt, f)) {
        sound_bell(rt);
        s.entry_ended = 0;
        return false;
    }
    ++s.field_count;
    return true;
}

// A variable item of INPUT. Taking a field again (Home, a refused number) or the one
// before it (Shift-Tab) sends the operands back to that field's item.
bool entry_field(kernel::OperandStream& operands, kernel::Runtime& rt, const VariableItem& item) {
    const values::ResolvedOperand v =
        values::resolve_operand(rt, item.descriptor, item.index_register);
    ScreenState& s = screen_state(rt);
    s.field = FieldState{v.address, v.length, v.decimals, v.type_flags};
    s.screen_pos = v.address;
    cursor_at(rt, s, v.address);
    s.entry_index = 0;

    // After End the fields that follow are left without reading keys.
    FieldEnd end = s.entry_ended ? FieldEnd::Leave : edit_field(rt, s);
    if (end == FieldEnd::Leave && !leave_field(rt, s)) end = FieldEnd::Again;
    switch (end) {
    case FieldEnd::Stay:
    case FieldEnd::Leave:
        return false;
    case FieldEnd::Again:
        operands.seek(item.item_start);
        return true;
    case FieldEnd::PreviousField:
        // field_count is not 0, so the item before this one is a field item too.
        --s.field_count;
        operands.seek(uint16_t(item.item_start - kVariableItemSize));
        return true;
    }
    return false;
}

void reset_field_count(kernel::Runtime& rt) { screen_state(rt).field_count = 0; }

}  // namespace

kernel::ServiceResult input_statement(kernel::OperandStream& operands, kernel::Runtime& rt) {
    show_cursor(rt);
    if (rt.data8(kernel::cell::kInputLocked) != 0) kernel::raise_error(kernel::ERR_INPUT_LOCKED);
    ScreenState& s = screen_state(rt);
    s.field_count = 0;
    s.entry_ended = 0;
    const InputActive active(s);
    run_display_items(operands, rt, DisplayItemHandlers{entry_field, reset_field_count});
    return kernel::ServiceResult::with_status(s.entry_ended);
}

}  // namespace korvante::screen
