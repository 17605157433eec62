#include "core/opcode_map.h"

#include "core/clock_statements.h"
#include "core/jump_on_register.h"
#include "datafile/file_statement.h"
#include "fileservice/path_slots.h"
#include "kernel/error_trap.h"
#include "kernel/errors.h"
#include "kernel/opcodes.h"
#include "kernel/program_end.h"
#include "screen/print_statement.h"
#include "screen/screen_statements.h"
#include "values/length_statements.h"
#include "values/register_statements.h"
#include "values/value_statements.h"

namespace korvante::core {

namespace {

using namespace kernel;  // the opcode names

// Has a service's signature so that it can stand in the table like one.
ServiceResult bad_opcode(OperandStream&, Runtime&) { raise_error(ERR_BAD_OPCODE); }

// Both ends are inclusive; a single opcode has the same value in both.
struct OpcodeRow {
    uint8_t first;
    uint8_t last;
    Service service;
};

// Later rows take precedence over earlier ones where ranges overlap (10h inside 00h-7Fh).
constexpr OpcodeRow kOpcodeRows[] = {
    {0x00, 0x7F, values::value_statement},
    {JUMP_ON_REGISTER, JUMP_ON_REGISTER, jump_on_register},
    {0x80, 0x8F, values::register_arithmetic},
    {0x90, 0x9F, values::register_load},
    {SET_LENGTH, 0xAF, values::length_statement},
    {SCREEN_DEFINE, SCREEN_SCROLL, screen::screen_statement},
    {PRINT, PRINT, screen::print_statement},
    {WAIT_SECONDS, WAIT_SECONDS, wait_seconds},
    {GET_TIME, GET_TIME, get_time},
    {SET_TIME, SET_TIME, set_time},
    {GET_PATH_SLOT, GET_PATH_SLOT, fileservice::get_path_slot},
    {SET_PATH_SLOT, SET_PATH_SLOT, fileservice::set_path_slot},
    {SET_ERROR_TRAP, SET_ERROR_TRAP, set_error_trap},
    {EXIT, EXIT, exit_statement},
    {OPEN_FILE, MARK_RECORD, datafile::file_statement_frame},  // with CHAIN_MODULE, LOAD_MODULE
};

constexpr ServiceMap build_map() {
    ServiceMap map{};
    map.fill(bad_opcode);
    for (const OpcodeRow& row : kOpcodeRows)
        for (std::size_t op = row.first; op <= row.last; ++op) map[op] = row.service;
    return map;
}

// Worked out at compile time, so it is complete before any code runs.
constexpr ServiceMap kMap = build_map();

}  // namespace

const ServiceMap& opcode_map() { return kMap; }

}  // namespace korvante::core
