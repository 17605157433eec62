#pragma once
// SET_LENGTH (A0h) and GET_LENGTH (A1h-AFh): the live length byte of a descriptor.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::values {

kernel::ServiceResult length_statement(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::values
