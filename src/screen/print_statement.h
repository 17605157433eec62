#pragma once
// PRINT (E0h): lines of text to the printer, DOS handle 4. Literals, variables, spaces up
// to a column, new lines and new pages are collected in the 140-byte print_buffer, which
// goes to DOS whenever it is full and at the end of the statement.

#include <cstdint>

#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::screen {

inline constexpr uint16_t kPrinterHandle = 4;

struct PrintState {
    uint8_t print_column = 0;  // of the next character; wraps from 255 to 0
    uint16_t fill = 0;         // bytes in print_buffer; 0 whenever no PRINT runs
};

inline PrintState& print_state(kernel::Runtime& rt) { return rt.state<PrintState>(); }

kernel::ServiceResult print_statement(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::screen
