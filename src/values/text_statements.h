#pragma once
// The text statements of the value group: TEXT_MOVE (60h), TEXT_COMPARE (61h),
// TEXT_COMPARE_7BIT (62h), LIST_SEARCH (63h), COMPARE_BY_TYPE (64h) and TEXT_MARK (71h).
// They work on their operands as plain bytes, whatever the descriptors' types say (only
// COMPARE_BY_TYPE looks at operand 2's), and find the operands where the operand frame
// left them in the working record.

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::values {

kernel::ServiceResult text_move(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult text_compare(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult text_compare_7bit(kernel::OperandStream& operands, kernel::Runtime& rt);
// Reads its register byte after operand 2.
kernel::ServiceResult list_search(kernel::OperandStream& operands, kernel::Runtime& rt);
// NUM_COMPARE when operand 2's descriptor has DESC_NUMERIC, else TEXT_COMPARE; a literal,
// which has no type flags, compares as text.
kernel::ServiceResult compare_by_type(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult text_mark(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::values
