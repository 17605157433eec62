#pragma once
// The ways a program ends: EXIT, the fatal report, and the break handler.

#include <cstdint>

#include "kernel/service.h"

namespace korvante::kernel {

struct Runtime;
class OperandStream;

// EXIT (EFh): clears the screen, exit code 0. Never returns.
ServiceResult exit_statement(OperandStream& operands, Runtime& rt);

// The one line "ERROR cc nnnnn oooo" on a cleared screen, then exit code 4.
[[noreturn]] void fatal_report(Runtime& rt, uint8_t code);

// Restores the standard cursor shape and ends the process with the code.
[[noreturn]] void exit_program(Runtime& rt, uint8_t exit_code);

// The Ctrl-C handler on interrupt 23h: always the fatal report with ERR_BREAK, and a
// notice saying that the break key ended the program.
[[noreturn]] void break_handler(Runtime& rt);

}  // namespace korvante::kernel
