#pragma once
// Every statement's opcode byte and name, listed once: the enum that code names opcodes
// by and the names the trace shows both come from this table.

#include <cstdint>
#include <string_view>

namespace korvante::kernel {

// ROW(name, opcode). A name that stands for a family gives the family's first code.
#define KORVANTE_OPCODE_TABLE(ROW)                                                     \
    ROW(NUM_MOVE, 0x01)                                                                \
    ROW(NUM_ADD, 0x04)                                                                 \
    ROW(NUM_SUB, 0x06)                                                                 \
    ROW(NUM_COMPARE, 0x07)                                                             \
    ROW(NUM_MUL, 0x08)                                                                 \
    ROW(NUM_DIV, 0x0A)                                                                 \
    ROW(JUMP_ON_REGISTER, 0x10)                                                        \
    ROW(TEXT_MOVE, 0x60)                                                               \
    ROW(TEXT_COMPARE, 0x61)                                                            \
    ROW(TEXT_COMPARE_7BIT, 0x62)                                                       \
    ROW(LIST_SEARCH, 0x63)                                                             \
    ROW(COMPARE_BY_TYPE, 0x64)                                                         \
    ROW(NUM_CHECK, 0x70)                                                               \
    ROW(TEXT_MARK, 0x71)                                                               \
    ROW(REG_MOVE, 0x81)                                                                \
    ROW(REG_ADD, 0x84)                                                                 \
    ROW(REG_SUB, 0x86)                                                                 \
    ROW(REG_COMPARE, 0x87)                                                             \
    ROW(REG_MUL, 0x88)                                                                 \
    ROW(REG_DIV, 0x8A)                                                                 \
    ROW(REG_FROM_TEXT, 0x90) /* and every code 90h-9Fh but 92h and 94h */              \
    ROW(REG_TO_TEXT, 0x92)                                                             \
    ROW(REG_ADDRESS, 0x94)                                                             \
    ROW(SET_LENGTH, 0xA0)                                                              \
    ROW(GET_LENGTH, 0xA1) /* A1h-AFh: the low nibble names the register */             \
    ROW(SCREEN_DEFINE, 0xC0)                                                           \
    ROW(DISPLAY, 0xC1)                                                                 \
    ROW(INPUT, 0xC2)                                                                   \
    ROW(POLL_KEY, 0xC3)                                                                \
    ROW(SCREEN_UPDATE_ON, 0xCC)                                                        \
    ROW(SCREEN_UPDATE_OFF, 0xCD)                                                       \
    ROW(SCREEN_REFRESH, 0xCE)                                                          \
    ROW(SCREEN_SCROLL, 0xCF)                                                           \
    ROW(PRINT, 0xE0)                                                                   \
    ROW(WAIT_SECONDS, 0xE4)                                                            \
    ROW(GET_TIME, 0xE8)                                                                \
    ROW(SET_TIME, 0xE9)                                                                \
    ROW(GET_PATH_SLOT, 0xEC)                                                           \
    ROW(SET_PATH_SLOT, 0xED)                                                           \
    ROW(SET_ERROR_TRAP, 0xEE)                                                          \
    ROW(EXIT, 0xEF)                                                                    \
    ROW(OPEN_FILE, 0xF0)                                                               \
    ROW(CREATE_FILE, 0xF1)                                                             \
    ROW(CLOSE_FILE, 0xF2)                                                              \
    ROW(CLOSE_ALL_FILES, 0xF3)                                                         \
    ROW(READ_RECORD, 0xF4)                                                             \
    ROW(WRITE_RECORD, 0xF5)                                                            \
    ROW(END_FILE, 0xF6)                                                                \
    ROW(CHAIN_MODULE, 0xF7)                                                            \
    ROW(LOAD_MODULE, 0xF8)                                                             \
    ROW(REWRITE_RECORD, 0xF9)                                                          \
    ROW(LOCK_CONTROL, 0xFA)                                                            \
    ROW(FIND_KEY, 0xFB)                                                                \
    ROW(APPEND_RECORD, 0xFC)                                                           \
    ROW(ADD_KEY, 0xFD)                                                                 \
    ROW(DELETE_KEY, 0xFE)                                                              \
    ROW(MARK_RECORD, 0xFF)

// The fixed uint8_t base lets an Opcode hold any byte, including codes without a constant of their
// own, such as A5h in the GET_LENGTH family; a switch over opcodes therefore has to treat families
// as ranges. It also makes the compiler refuse a row whose code is above FFh. The enum is
// unscoped, so its constants convert to int and serve directly as array indexes and loop bounds,
// but short names such as INPUT, PRINT and EXIT become visible in the whole namespace.
enum Opcode : uint8_t {
// The trailing comma separates the constants, and the one after the last row is allowed in an
// enum. ROW(DISPLAY, 0xC1) turns into DISPLAY = 0xC1, for example.
#define KORVANTE_OPCODE_ENUM(name, opcode) name = opcode,
    // Two rows with the same name do not compile, but two with the same code do: both constants
    // then exist, while the name table keeps the name of the later row. Check that a new code is
    // free, also within 90h-9Fh and A1h-AFh, where a row of its own takes the code's name away
    // from the family.
    KORVANTE_OPCODE_TABLE(KORVANTE_OPCODE_ENUM)
#undef KORVANTE_OPCODE_ENUM
};

// The statement's name for traces ("DISPLAY", "CHAIN_MODULE", ...); "-" for none.
std::string_view opcode_name(uint8_t opcode);

}  // namespace korvante::kernel
