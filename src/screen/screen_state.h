#pragma once
// The screen subsystem's own state (the cells module code sees are in emulated memory;
// screen_base, which the resolver reads too, is in the kernel's shared state).

#include <array>
#include <cstdint>

#include "dos/bios_data_area.h"
#include "kernel/runtime.h"

namespace korvante::screen {

// The entry field in progress: the variable's text, its length, decimals and type flags.
struct FieldState {
    uint16_t field_addr = 0;
    uint8_t field_len = 0;
    uint8_t field_decimals = 0;
    uint8_t field_flags = 0;
};

struct ScreenState {
    // The declared ScreenText and the display position.
    uint8_t screen_rows = 0;
    uint16_t screen_pos = 0;
    uint16_t view_top = 0;

    // Attributes.
    uint8_t reverse_attr = 0x70;
    uint8_t alt_reverse_attr = 0x17;
    uint8_t current_attr = 0x07;
    std::array<uint8_t, 11> span_attr_table{0x00, 0x71, 0x71, 0x00, 0x00, 0x80,
                                            0x80, 0x00, 0x00, 0x08, 0x08};

    // Render state carried between passes; cleared only by SCREEN_DEFINE.
    bool span_alt = false;
    bool span_blink = false;
    bool span_bright = false;

    // SCREEN_UPDATE_OFF until SCREEN_UPDATE_ON: full_refresh draws nothing.
    bool screen_suppress = false;
    uint16_t video_status_port = dos::text_screen::kMonochromeStatusPort;

    uint8_t cursor_col = 0;
    uint8_t cursor_row = 0;

    // Display and entry statements.
    uint8_t literal_highlight = 0;
    uint8_t entry_ended = 0;  // 89h after the End key, until the next INPUT
    FieldState field;
    uint8_t entry_index = 0;  // positions of the field typed or stepped over
    uint8_t field_count = 0;  // fields left since the last item that was not a field
    bool input_active = false;
    // While INPUT runs: the character being drawn is one the user typed into a field.
    bool entry_typing = false;
    // A setting of the run: Backspace deletes the character before the entry position,
    // Del the one at it, Ctrl-End clears the field from it to its end, and Esc is refused
    // with the bell. Without it Backspace and Esc are typed into the field like other
    // control characters, and Del and Ctrl-End are refused.
    bool editing_keys = false;

    // Cells copied into video memory since start, for tests and measurements.
    uint64_t cells_transferred = 0;
};

inline ScreenState& screen_state(kernel::Runtime& rt) { return rt.state<ScreenState>(); }

}  // namespace korvante::screen
