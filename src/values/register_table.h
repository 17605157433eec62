#pragma once
// The module's sixteen 16-bit registers R0-R15. The table lies wherever the word
// register_table_ptr says; module code may move it at any time, so every access reads
// the pointer afresh.

#include <cstdint>

#include "kernel/runtime.h"

namespace korvante::values {

inline constexpr uint8_t kRegisterCount = 16;

// Address of Rn in the RegisterTable and the low byte of its value: what a statement
// needs that takes a row, column or jump index from a register.
struct RegisterRef {
    uint16_t address;
    uint8_t low_byte;
};

class RegisterTable {
public:
    explicit RegisterTable(kernel::Runtime& rt) : rt_(rt) {}

    uint16_t base() const { return rt_.data16(kernel::cell::kRegisterTablePtr); }
    // Register numbers are nibbles; anything wider keeps its low four bits, so no
    // number reaches past the sixteen words of the table.
    uint16_t address_of(uint8_t number) const {
        return uint16_t(base() + 2 * (number & 0x0F));
    }
    uint16_t get(uint8_t number) const { return rt_.data16(address_of(number)); }
    void set(uint8_t number, uint16_t value) { rt_.set_data16(address_of(number), value); }

private:
    kernel::Runtime& rt_;
};

RegisterRef register_ref(kernel::Runtime& rt, uint8_t number);
uint16_t register_value(kernel::Runtime& rt, uint8_t number);
void set_register(kernel::Runtime& rt, uint8_t number, uint16_t value);

}  // namespace korvante::values
