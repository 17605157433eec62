#pragma once
// The decimal statements of the value group: NUM_MOVE (01h), NUM_ADD (04h), NUM_SUB (06h),
// NUM_COMPARE (07h), NUM_MUL (08h), NUM_DIV (0Ah) and NUM_CHECK (70h). The operand frame
// has resolved their operands into the working record; these read the operands' texts,
// compute on copies, and write the results back only when the statement succeeds.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"
#include "values/value_state.h"

namespace korvante::values {

kernel::ServiceResult num_move(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult num_add(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult num_sub(kernel::OperandStream& operands, kernel::Runtime& rt);
// Also the numeric path of COMPARE_BY_TYPE.
kernel::ServiceResult num_compare(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult num_mul(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult num_div(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult num_check(kernel::OperandStream& operands, kernel::Runtime& rt);

// Whether an operand of the working record holds a number for its decimals, decided on a
// copy: the operand keeps its bytes. NUM_CHECK's verdict, and the operand frame's check
// before it refuses an opcode it does not serve.
bool holds_number(kernel::Runtime& rt, const OperandRecord& operand);

}  // namespace korvante::values
