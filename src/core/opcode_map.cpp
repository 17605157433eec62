#include "core/opcode_map.h"

#include <array>

#include "core/error_trap.h"
#include "core/errors.h"
#include "core/module_loader.h"
#include "core/program_end.h"
#include "screen/screen_statements.h"
#include "values/length_statements.h"
#include "values/value_statements.h"

namespace korvante::core {

namespace {

ServiceResult bad_opcode(OperandStream&, Runtime&) { raise_error(ERR_BAD_OPCODE); }

// Statements whose services are not part of this run-time yet end like an undefined
// opcode, so that a module using them stops with a clear report instead of misbehaving.
constexpr Service kNotBuilt = bad_opcode;

struct OpcodeRow {
    uint8_t first;
    uint8_t last;
    Service service;
};

// Later rows take precedence over earlier ones where ranges overlap (10h inside 00h-7Fh).
constexpr OpcodeRow kOpcodeRows[] = {
    {0x00, 0x7F, values::value_statement},
    {0x10, 0x10, kNotBuilt},  // JUMP_ON_REGISTER
    {0x80, 0x9F, kNotBuilt},  // register statements
    {0xA0, 0xAF, values::length_statement},
    {0xC0, 0xCF, screen::screen_statement},
    {0xE0, 0xE0, kNotBuilt},  // PRINT
    {0xE4, 0xE4, kNotBuilt},  // WAIT_SECONDS
    {0xE8, 0xE8, kNotBuilt},  // GET_TIME
    {0xE9, 0xE9, kNotBuilt},  // SET_TIME
    {0xEC, 0xEC, kNotBuilt},  // GET_PATH_SLOT
    {0xED, 0xED, kNotBuilt},  // SET_PATH_SLOT
    {0xEE, 0xEE, set_error_trap},
    {0xEF, 0xEF, exit_statement},
    {0xF0, 0xFF, kNotBuilt},  // data-file statements
    {0xF7, 0xF7, chain_module},
    {0xF8, 0xF8, load_module},
};

std::array<Service, 256> build_map() {
    std::array<Service, 256> map;
    map.fill(bad_opcode);
    for (const OpcodeRow& row : kOpcodeRows)
        for (int op = row.first; op <= row.last; ++op) map[op] = row.service;
    return map;
}

const std::array<Service, 256> kMap = build_map();

struct NameRow {
    uint8_t opcode;
    std::string_view name;
};

constexpr NameRow kNames[] = {
    {0x01, "NUM_MOVE"},          {0x04, "NUM_ADD"},          {0x06, "NUM_SUB"},
    {0x07, "NUM_COMPARE"},       {0x08, "NUM_MUL"},          {0x0A, "NUM_DIV"},
    {0x10, "JUMP_ON_REGISTER"},  {0x60, "TEXT_MOVE"},        {0x61, "TEXT_COMPARE"},
    {0x62, "TEXT_COMPARE_7BIT"}, {0x63, "LIST_SEARCH"},      {0x64, "COMPARE_BY_TYPE"},
    {0x70, "NUM_CHECK"},         {0x71, "TEXT_MARK"},        {0x81, "REG_MOVE"},
    {0x84, "REG_ADD"},           {0x86, "REG_SUB"},          {0x87, "REG_COMPARE"},
    {0x88, "REG_MUL"},           {0x8A, "REG_DIV"},          {0x90, "REG_FROM_TEXT"},
    {0x92, "REG_TO_TEXT"},       {0x94, "REG_ADDRESS"},      {0xA0, "SET_LENGTH"},
    {0xC0, "SCREEN_DEFINE"},     {0xC1, "DISPLAY"},          {0xC2, "INPUT"},
    {0xC3, "POLL_KEY"},          {0xCC, "SCREEN_UPDATE_ON"}, {0xCD, "SCREEN_UPDATE_OFF"},
    {0xCE, "SCREEN_REFRESH"},    {0xCF, "SCREEN_SCROLL"},    {0xE0, "PRINT"},
    {0xE4, "WAIT_SECONDS"},      {0xE8, "GET_TIME"},         {0xE9, "SET_TIME"},
    {0xEC, "GET_PATH_SLOT"},     {0xED, "SET_PATH_SLOT"},    {0xEE, "SET_ERROR_TRAP"},
    {0xEF, "EXIT"},              {0xF0, "OPEN_FILE"},        {0xF1, "CREATE_FILE"},
    {0xF2, "CLOSE_FILE"},        {0xF4, "READ_RECORD"},      {0xF5, "WRITE_RECORD"},
    {0xF6, "END_FILE"},          {0xF7, "CHAIN_MODULE"},     {0xF8, "LOAD_MODULE"},
    {0xF9, "REWRITE_RECORD"},    {0xFF, "MARK_RECORD"},
};

}  // namespace

Service service_for(uint8_t opcode) { return kMap[opcode]; }

std::string_view opcode_name(uint8_t opcode) {
    for (const NameRow& row : kNames)
        if (row.opcode == opcode) return row.name;
    if (opcode >= 0xA1 && opcode <= 0xAF) return "GET_LENGTH";
    if (opcode >= 0x90 && opcode <= 0x9F) return "REG_FROM_TEXT";
    return "-";
}

}  // namespace korvante::core
