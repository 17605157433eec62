#include "kernel/opcodes.h"

#include <array>

namespace korvante::kernel {

namespace {

constexpr std::array<std::string_view, 256> build_names() {
    std::array<std::string_view, 256> names;
    names.fill("-");
    for (std::size_t op = GET_LENGTH; op <= 0xAF; ++op) names[op] = "GET_LENGTH";
    for (std::size_t op = REG_FROM_TEXT; op <= 0x9F; ++op) names[op] = "REG_FROM_TEXT";
#define KORVANTE_OPCODE_NAME(name, opcode) names[opcode] = #name;
    KORVANTE_OPCODE_TABLE(KORVANTE_OPCODE_NAME)
#undef KORVANTE_OPCODE_NAME
    return names;
}

constexpr std::array<std::string_view, 256> kNames = build_names();

}  // namespace

std::string_view opcode_name(uint8_t opcode) { return kNames[opcode]; }

}  // namespace korvante::kernel
