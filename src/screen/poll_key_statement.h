#pragma once
// POLL_KEY (C3h): takes a key if one is waiting, never waits. The key goes to R8 and,
// given a variable, into the variable's first byte.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::screen {

kernel::ServiceResult poll_key_statement(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::screen
