#pragma once
// The operands of a service call: the bytes after the opcode in module code, read in
// place with a cursor. Where the cursor stands when the service returns normally is
// where the module resumes.

#include <cstdint>

#include "kernel/memory_image.h"
#include "machine/memory.h"

namespace korvante::kernel {

class OperandStream {
public:
    OperandStream(const machine::Memory& memory, uint16_t cursor)
        : memory_(memory), cursor_(cursor) {}

    uint8_t byte() { return memory_.read8(seg::kCode, cursor_++); }
    uint16_t word() {
        uint16_t value = memory_.read16(seg::kCode, cursor_);
        cursor_ = uint16_t(cursor_ + 2);
        return value;
    }
    uint8_t peek() const { return memory_.read8(seg::kCode, cursor_); }
    void skip(uint16_t count) { cursor_ = uint16_t(cursor_ + count); }

    uint16_t cursor() const { return cursor_; }
    void seek(uint16_t cursor) { cursor_ = cursor; }

private:
    const machine::Memory& memory_;
    uint16_t cursor_;
};

}  // namespace korvante::kernel
