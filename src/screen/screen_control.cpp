#include "screen/screen_control.h"

#include "dos/bios_data_area.h"
#include "screen/attributes.h"
#include "screen/screen_state.h"
#include "screen/screen_text.h"
#include "screen/video_output.h"
#include "values/register_table.h"

namespace korvante::screen {

namespace {
constexpr uint8_t kFirstRegisterRow = 0xF0;  // scroll rows F0h-FFh name a register
}

kernel::ServiceResult screen_define(kernel::OperandStream& operands, kernel::Runtime& rt) {
    rt.set_data8(kernel::cell::kScreenDefineTarget, rt.data8(kernel::cell::kScreenDefineSource));

    ScreenState& s = screen_state(rt);
    const uint16_t address = operands.word();
    rt.shared.screen_base = s.screen_pos = s.view_top = address;
    s.screen_rows = operands.byte();
    s.span_alt = s.span_blink = s.span_bright = false;

    const uint8_t normal = rt.data8(kernel::cell::kNormalAttr);
    const uint8_t alt = rt.data8(kernel::cell::kAltAttr);
    s.current_attr = normal;
    s.reverse_attr = swap_nibbles(normal);
    s.span_attr_table[1] = s.span_attr_table[2] = alt;

    // A monochrome adapter has no reverse colour pair of its own.
    namespace video = dos::text_screen;
    if (rt.data16(kernel::cell::kVideoSegment) == video::kMonochromeSegment) {
        s.video_status_port = video::kMonochromeStatusPort;
        s.alt_reverse_attr = alt;
    } else {
        s.video_status_port = video::kColourStatusPort;
        s.alt_reverse_attr = swap_nibbles(alt);
    }
    full_refresh(rt);
    return kernel::ServiceResult::with_status(0);
}

// Switching updates on draws nothing: the next full refresh shows what changed.
kernel::ServiceResult screen_update_on(kernel::OperandStream&, kernel::Runtime& rt) {
    screen_state(rt).screen_suppress = false;
    return kernel::ServiceResult::with_status(0);
}

kernel::ServiceResult screen_update_off(kernel::OperandStream&, kernel::Runtime& rt) {
    screen_state(rt).screen_suppress = true;
    return kernel::ServiceResult::with_status(0);
}

kernel::ServiceResult screen_refresh(kernel::OperandStream&, kernel::Runtime& rt) {
    full_refresh(rt);
    return kernel::ServiceResult::with_status(0);
}

kernel::ServiceResult screen_scroll(kernel::OperandStream& operands, kernel::Runtime& rt) {
    const uint8_t operand = operands.byte();
    const uint8_t row =
        operand < kFirstRegisterRow
            ? operand
            : values::register_ref(rt, uint8_t(operand - kFirstRegisterRow)).low_byte;
    screen_state(rt).view_top = uint16_t(rt.shared.screen_base + kScreenColumns * row);
    full_refresh(rt);
    return kernel::ServiceResult::with_status(0);
}

}  // namespace korvante::screen
