#pragma once
// The clock statements: GET_TIME (E8h) and SET_TIME (E9h) move the time of day between the
// BIOS tick count and registers R1 (seconds) and R2 (minutes); WAIT_SECONDS (E4h) lets a
// number of seconds of the DOS time of day pass.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::core {

// R2 := ticks div 1092, R1 := (ticks mod 1092) div 18. With 1092 ticks to the minute the
// result runs ahead of the DOS time, up to R2 = 1440 just before midnight.
kernel::ServiceResult get_time(kernel::OperandStream& operands, kernel::Runtime& rt);

// Seconds in R1 above 59 carry into R2, which keeps the sum; the minutes are taken modulo
// 3600, so that minutes from 1440 on set a tick count beyond one day. Only the emulated
// clock moves: the host's clock is never set.
kernel::ServiceResult set_time(kernel::OperandStream& operands, kernel::Runtime& rt);

// One operand byte N: returns once the minute and second of the DOS time of day, counted
// within the hour, are N seconds past those at the start. It sleeps meanwhile, keeping the
// screen and the break key alive; on the fixed clock the time passes at once.
kernel::ServiceResult wait_seconds(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::core
