/*
 * Each call builds a RegisterTable on the spot, so a table moved between two calls is found at its
 * new place.
 */
#include "values/register_table.h"

namespace korvante::values {

// The result is a snapshot, outdated once the table moves or the register changes.
RegisterRef register_ref(kernel::Runtime& rt, uint8_t number) {
    uint16_t address = RegisterTable(rt).address_of(number);
    return RegisterRef{address, rt.data8(address)};
}

uint16_t register_value(kernel::Runtime& rt, uint8_t number) {
    return RegisterTable(rt).get(number);
}

void set_register(kernel::Runtime& rt, uint8_t number, uint16_t value) {
    RegisterTable(rt).set(number, value);
}

}  // namespace korvante::values
