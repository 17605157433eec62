#pragma once
// The run-time's error codes and the one way to raise them.

#include <cstdint>

namespace korvante::kernel {

struct Runtime;

inline constexpr uint8_t ERR_DISK_FULL = 0x14;
inline constexpr uint8_t ERR_WRITE_FAILED = 0x20;
inline constexpr uint8_t ERR_BAD_OPCODE = 0x31;
inline constexpr uint8_t ERR_BAD_NUMBER = 0x32;
inline constexpr uint8_t ERR_BAD_ITEM = 0x33;
inline constexpr uint8_t ERR_DIVIDE_BY_ZERO = 0x34;
inline constexpr uint8_t ERR_EMPTY_VARIABLE = 0x35;
inline constexpr uint8_t ERR_LENGTH_RANGE = 0x36;
inline constexpr uint8_t ERR_FILE_NOT_OPEN = 0x43;
inline constexpr uint8_t ERR_BAD_OPERAND = 0x44;
inline constexpr uint8_t ERR_NOT_RANDOM_FILE = 0x45;
inline constexpr uint8_t ERR_TAB_BACKWARD = 0x46;
inline constexpr uint8_t ERR_BAD_MODULE_NAME = 0x47;
inline constexpr uint8_t ERR_INDEX_READ = 0x48;
inline constexpr uint8_t ERR_KEY_LENGTH = 0x49;
inline constexpr uint8_t ERR_RANDOM_DATA_FILE = 0x4A;
inline constexpr uint8_t ERR_DATA_READ = 0x4B;
inline constexpr uint8_t ERR_INDEX_UPDATE = 0x4C;
inline constexpr uint8_t ERR_FILE_MODE = 0x4F;
inline constexpr uint8_t ERR_TAB_IN_INPUT = 0x50;
inline constexpr uint8_t ERR_EMPTY_LIST = 0x54;
inline constexpr uint8_t ERR_INPUT_LOCKED = 0x58;
inline constexpr uint8_t ERR_BREAK = 0x5F;
inline constexpr uint8_t ERR_TOO_MANY_FILES = 0x81;
inline constexpr uint8_t ERR_FILE_REQUEST = 0x82;
inline constexpr uint8_t ERR_END_OF_FILE = 0x83;
inline constexpr uint8_t ERR_FILE_NOT_FOUND = 0x85;
inline constexpr uint8_t ERR_NOT_REGISTERED = 0xFF;

// The thrown form of raise_error: caught by the gate (which enters the trap or the fatal
// report) and, for data-file statements, first by their frame.
struct RuntimeError {
    uint8_t code;
};

// Hands an error to the common error entry. Never returns to the failing service.
[[noreturn]] inline void raise_error(uint8_t code) { throw RuntimeError{code}; }

}  // namespace korvante::kernel
