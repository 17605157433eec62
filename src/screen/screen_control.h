#pragma once
// The screen-control statements: declaring the screen image, switching full refreshes
// off and on, refreshing and scrolling.

#include <cstdint>

#include "core/operand_stream.h"
#include "core/runtime.h"
#include "core/service.h"

namespace korvante::screen {

inline constexpr uint16_t kMonochromeSegment = 0xB000;
inline constexpr uint16_t kMonochromeStatusPort = 0x03BA;
inline constexpr uint16_t kColourStatusPort = 0x03DA;

core::ServiceResult screen_define(core::OperandStream& operands, core::Runtime& rt);     // C0h
core::ServiceResult screen_update_on(core::OperandStream& operands, core::Runtime& rt);  // CCh
core::ServiceResult screen_update_off(core::OperandStream& operands, core::Runtime& rt); // CDh
core::ServiceResult screen_refresh(core::OperandStream& operands, core::Runtime& rt);    // CEh
core::ServiceResult screen_scroll(core::OperandStream& operands, core::Runtime& rt);     // CFh

}  // namespace korvante::screen
