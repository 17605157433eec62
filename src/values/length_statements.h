#pragma once
// SET_LENGTH (A0h) and GET_LENGTH (A1h-AFh): the live length byte of a descriptor.

#include "core/operand_stream.h"
#include "core/runtime.h"
#include "core/service.h"

namespace korvante::values {

inline constexpr uint8_t SET_LENGTH = 0xA0;

core::ServiceResult length_statement(core::OperandStream& operands, core::Runtime& rt);

}  // namespace korvante::values
