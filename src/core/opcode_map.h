#pragma once
// The gate's opcode map: which service owns each of the 256 opcodes.

#include <cstdint>
#include <string_view>

#include "core/service.h"

namespace korvante::core {

// The service for an opcode; codes without one raise ERR_BAD_OPCODE before reading any
// operand.
Service service_for(uint8_t opcode);

// The statement's name for traces ("DISPLAY", "CHAIN_MODULE", ...); "-" for none.
std::string_view opcode_name(uint8_t opcode);

}  // namespace korvante::core
