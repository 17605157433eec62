#pragma once
// The FileRequest: the one block through which the data-file statements reach the file
// service. It lies in emulated memory (see file_area.h); the statements fill it, name a
// command and call file_service, which answers in req_result.

#include <array>
#include <cstdint>

#include "kernel/data_record.h"

namespace korvante::fileservice {

// The commands (req_command). 01h and 0Bh also open, 04h also closes.
inline constexpr uint8_t FCMD_READ_BLOCK = 0x00;
inline constexpr uint8_t FCMD_READ_NEXT = 0x02;
inline constexpr uint8_t FCMD_WRITE_ADVANCE = 0x03;
inline constexpr uint8_t FCMD_CREATE = 0x05;
inline constexpr uint8_t FCMD_SHARED_EXTEND = 0x06;
inline constexpr uint8_t FCMD_WRITE_BLOCK = 0x08;
inline constexpr uint8_t FCMD_NOP = 0x09;
inline constexpr uint8_t FCMD_OPEN = 0x0A;
inline constexpr uint8_t FCMD_CLOSE = 0x0C;
inline constexpr uint8_t FCMD_READ_BLOCK_ALT = 0x0D;
inline constexpr uint8_t FCMD_SHARED_WRITE = 0x0E;
inline constexpr uint8_t FCMD_EXCLUSIVE = 0x0F;
inline constexpr uint8_t FCMD_LOCK_FIELD = 0x16;
inline constexpr uint8_t FCMD_NEW_HEADER = 0x1A;
inline constexpr uint8_t FCMD_CLOSE_ALL = 0x1C;

// req_open_mode 01h is refused by FCMD_OPEN.
inline constexpr uint8_t kRefusedOpenMode = 0x01;

namespace req {
inline constexpr uint16_t kName = 0x00;        // 8 name and 3 extension characters
inline constexpr uint16_t kNameLength = 11;
inline constexpr uint16_t kIdentityLength = 13;  // the name and two reserved bytes
inline constexpr uint16_t kReserved = 0x0B;    // 5 bytes, a copy of fcb_reserved
inline constexpr uint16_t kResult = 0x10;
inline constexpr uint16_t kPathSlot = 0x11;
inline constexpr uint16_t kStatementField = 0x12;
inline constexpr uint16_t kCommand = 0x13;
inline constexpr uint16_t kOpenMode = 0x14;
inline constexpr uint16_t kBuffer = 0x15;      // word: the BlockBuffer's address
inline constexpr uint16_t kDataPtr = 0x17;     // word: req_buffer + 6
inline constexpr uint16_t kBufferEnd = 0x19;   // word
inline constexpr uint16_t kBlock = 0x1B;       // word
inline constexpr uint16_t kLockPos = 0x1D;
inline constexpr uint16_t kLockFirst = 0x1E;
inline constexpr uint16_t kLockSecond = 0x1F;
inline constexpr uint16_t kSize = 0x20;
}  // namespace req

using FileName = std::array<uint8_t, req::kNameLength>;

// A view of the request at `address` of the data area.
class FileRequest : public kernel::DataRecord {
public:
    FileRequest(kernel::Runtime& rt, uint16_t address) : DataRecord(rt, address) {}

    FileName name() const {
        FileName n;
        read(req::kName, n);
        return n;
    }

    uint8_t result() const { return byte(req::kResult); }
    void set_result(uint8_t r) { set_byte(req::kResult, r); }
    uint8_t path_slot() const { return byte(req::kPathSlot); }
    void set_path_slot(uint8_t slot) { set_byte(req::kPathSlot, slot); }
    uint8_t command() const { return byte(req::kCommand); }
    void set_command(uint8_t c) { set_byte(req::kCommand, c); }
    uint8_t open_mode() const { return byte(req::kOpenMode); }
    void set_open_mode(uint8_t m) { set_byte(req::kOpenMode, m); }

    uint16_t buffer() const { return word(req::kBuffer); }
    void set_buffer(uint16_t a) { set_word(req::kBuffer, a); }
    uint16_t data_ptr() const { return word(req::kDataPtr); }
    void set_data_ptr(uint16_t a) { set_word(req::kDataPtr, a); }
    uint16_t buffer_end() const { return word(req::kBufferEnd); }
    void set_buffer_end(uint16_t a) { set_word(req::kBufferEnd, a); }
    uint16_t block() const { return word(req::kBlock); }
    void set_block(uint16_t n) { set_word(req::kBlock, n); }

    uint8_t lock_pos() const { return byte(req::kLockPos); }
    void set_lock_pos(uint8_t p) { set_byte(req::kLockPos, p); }
    uint8_t lock_first() const { return byte(req::kLockFirst); }
    void set_lock_first(uint8_t b) { set_byte(req::kLockFirst, b); }
    uint8_t lock_second() const { return byte(req::kLockSecond); }
    void set_lock_second(uint8_t b) { set_byte(req::kLockSecond, b); }
};

}  // namespace korvante::fileservice
