#pragma once
// The screen-control statements: declaring the screen image, switching full refreshes
// off and on, refreshing and scrolling.

#include <cstdint>

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::screen {

// SCREEN_DEFINE (C0h)
kernel::ServiceResult screen_define(kernel::OperandStream& operands, kernel::Runtime& rt);
// SCREEN_UPDATE_ON (CCh)
kernel::ServiceResult screen_update_on(kernel::OperandStream& operands, kernel::Runtime& rt);
// SCREEN_UPDATE_OFF (CDh)
kernel::ServiceResult screen_update_off(kernel::OperandStream& operands, kernel::Runtime& rt);
// SCREEN_REFRESH (CEh)
kernel::ServiceResult screen_refresh(kernel::OperandStream& operands, kernel::Runtime& rt);
// SCREEN_SCROLL (CFh)
kernel::ServiceResult screen_scroll(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::screen
