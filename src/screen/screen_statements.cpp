#include "screen/screen_statements.h"

#include <array>

#include "core/errors.h"
#include "screen/display_statement.h"
#include "screen/screen_control.h"

namespace korvante::screen {

namespace {

struct ScreenOpcode {
    const char* name;
    core::Service handler;  // nullptr: ERR_BAD_OPCODE before any operand is read
};

// Indexed by the low nibble of the opcode.
constexpr std::array<ScreenOpcode, 16> kScreenOpcodes{{
    {"SCREEN_DEFINE", screen_define},          // C0h
    {"DISPLAY", display_statement},            // C1h
    {"INPUT", nullptr},                        // C2h
    {"POLL_KEY", nullptr},                     // C3h
    {nullptr, nullptr}, {nullptr, nullptr},    // C4h-C5h
    {nullptr, nullptr}, {nullptr, nullptr},    // C6h-C7h
    {nullptr, nullptr}, {nullptr, nullptr},    // C8h-C9h
    {nullptr, nullptr}, {nullptr, nullptr},    // CAh-CBh
    {"SCREEN_UPDATE_ON", screen_update_on},    // CCh
    {"SCREEN_UPDATE_OFF", screen_update_off},  // CDh
    {"SCREEN_REFRESH", screen_refresh},        // CEh
    {"SCREEN_SCROLL", screen_scroll},          // CFh
}};

}  // namespace

core::ServiceResult screen_statement(core::OperandStream& operands, core::Runtime& rt) {
    rt.screen.current_attr = rt.data8(core::cell::kNormalAttr);
    const ScreenOpcode& row = kScreenOpcodes[rt.current_opcode() & 0x0F];
    if (row.handler == nullptr) core::raise_error(core::ERR_BAD_OPCODE);
    return row.handler(operands, rt);
}

}  // namespace korvante::screen
