#include "screen/screen_control.h"

#include "screen/attributes.h"
#include "screen/screen_text.h"
#include "screen/video_output.h"
#include "values/register_table.h"

namespace korvante::screen {

namespace {
constexpr uint8_t kFirstRegisterRow = 0xF0;  // scroll rows F0h-FFh name a register
}

core::ServiceResult screen_define(core::OperandStream& operands, core::Runtime& rt) {
    rt.set_data8(core::cell::kScreenDefineTarget, rt.data8(core::cell::kScreenDefineSource));

    ScreenState& s = rt.screen;
    const uint16_t address = operands.word();
    s.screen_base = s.screen_pos = s.view_top = address;
    s.screen_rows = operands.byte();
    s.span_alt = s.span_blink = s.span_bright = 0;

    const uint8_t normal = rt.data8(core::cell::kNormalAttr);
    const uint8_t alt = rt.data8(core::cell::kAltAttr);
    s.current_attr = normal;
    s.reverse_attr = swap_nibbles(normal);
    s.span_attr_table[1] = s.span_attr_table[2] = alt;

    // A monochrome adapter has no reverse colour pair of its own.
    if (rt.data16(core::cell::kVideoSegment) == kMonochromeSegment) {
        s.video_status_port = kMonochromeStatusPort;
        s.alt_reverse_attr = alt;
    } else {
        s.video_status_port = kColourStatusPort;
        s.alt_reverse_attr = swap_nibbles(alt);
    }
    full_refresh(rt);
    return core::ServiceResult::with_status(0);
}

// Switching updates on draws nothing: the next full refresh shows what changed.
core::ServiceResult screen_update_on(core::OperandStream&, core::Runtime& rt) {
    rt.screen.screen_suppress = 0;
    return core::ServiceResult::with_status(0);
}

core::ServiceResult screen_update_off(core::OperandStream&, core::Runtime& rt) {
    rt.screen.screen_suppress = 0xFF;
    return core::ServiceResult::with_status(0);
}

core::ServiceResult screen_refresh(core::OperandStream&, core::Runtime& rt) {
    full_refresh(rt);
    return core::ServiceResult::with_status(0);
}

core::ServiceResult screen_scroll(core::OperandStream& operands, core::Runtime& rt) {
    const uint8_t operand = operands.byte();
    const uint8_t row = operand < kFirstRegisterRow
                            ? operand
                            : values::register_ref(rt, uint8_t(operand - kFirstRegisterRow)).low_byte;
    rt.screen.view_top = uint16_t(rt.screen.screen_base + kColumns * row);
    full_refresh(rt);
    return core::ServiceResult::with_status(0);
}

}  // namespace korvante::screen
