#include "screen/screen_statements.h"

#include <array>

#include "kernel/errors.h"
#include "kernel/opcodes.h"
#include "screen/display_statement.h"
#include "screen/input_statement.h"
#include "screen/poll_key_statement.h"
#include "screen/screen_control.h"
#include "screen/screen_state.h"

namespace korvante::screen {

namespace {

// The served codes of the group; the others raise ERR_BAD_OPCODE before any operand is
// read.
struct ScreenRow {
    uint8_t opcode;
    kernel::Service handler;
};

constexpr ScreenRow kScreenStatementRows[] = {
    {kernel::SCREEN_DEFINE, screen_define},
    {kernel::DISPLAY, display_statement},
    {kernel::INPUT, input_statement},
    {kernel::POLL_KEY, poll_key_statement},
    {kernel::SCREEN_UPDATE_ON, screen_update_on},
    {kernel::SCREEN_UPDATE_OFF, screen_update_off},
    {kernel::SCREEN_REFRESH, screen_refresh},
    {kernel::SCREEN_SCROLL, screen_scroll},
};

// Indexed by the low nibble of the opcode.
constexpr std::array<kernel::Service, 16> build_group() {
    std::array<kernel::Service, 16> group{};
    for (const ScreenRow& row : kScreenStatementRows) group[row.opcode & 0x0F] = row.handler;
    return group;
}
constexpr std::array<kernel::Service, 16> kScreenGroup = build_group();

}  // namespace

kernel::ServiceResult screen_statement(kernel::OperandStream& operands, kernel::Runtime& rt) {
    // update_cell changes current_attr as it meets marks, so without this reset one statement's
    // attribute would leak into the next.
    screen_state(rt).current_attr = rt.data8(kernel::cell::kNormalAttr);
    const kernel::Service handler = kScreenGroup[rt.current_opcode() & 0x0F];
    if (handler == nullptr) kernel::raise_error(kernel::ERR_BAD_OPCODE);
    return handler(operands, rt);
}

}  // namespace korvante::screen
