#pragma once
// A record that lies in the data segment at an address module code or the run-time gives:
// the one view through which the run-time reads and writes such records in place. Each
// record type (VarDescriptor, FileControlBlock, FileRequest, BlockBuffer) declares its
// fields once, as offsets with names beside it, and builds its typed accessors on this
// view. Offsets count from the record's address and wrap inside the segment, as the
// module's own 16-bit addressing would; a field may lie in front of the address (a
// negative offset). Words are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/runtime.h"

namespace korvante::kernel {

// It keeps the memory itself rather than the run-time, one load less on every field of
// the record statements' path.
class DataRecord {
public:
    DataRecord(Runtime& rt, uint16_t address) : memory_(rt.memory), address_(address) {}

    uint16_t address() const { return address_; }
    // The data-segment offset of a field.
    uint16_t at(int32_t field) const { return uint16_t(address_ + field); }

    uint8_t byte(int32_t field) const { return memory_.read8(seg::kData, at(field)); }
    void set_byte(int32_t field, uint8_t value) const {
        memory_.write8(seg::kData, at(field), value);
    }
    uint16_t word(int32_t field) const { return memory_.read16(seg::kData, at(field)); }
    void set_word(int32_t field, uint16_t value) const {
        memory_.write16(seg::kData, at(field), value);
    }

    // `count` bytes from `field` as one run of host memory, or null where they would wrap
    // round the end of the segment.
    uint8_t* run(int32_t field, uint16_t count) const {
        return memory_.contiguous(seg::kData, at(field), count);
    }

    // The bytes from `field` on, as many as `out` holds (a size known here, so that the
    // copy of a name is a few moves).
    template <std::size_t N>
    void read(int32_t field, std::array<uint8_t, N>& out) const {
        static_assert(N <= 0xFFFF);
        if (const uint8_t* bytes = run(field, uint16_t(N))) {
            std::memcpy(out.data(), bytes, N);
            return;
        }
        memory_.read_block(seg::kData, at(field), out);
    }

    void fill(int32_t field, uint16_t count, uint8_t value) const {
        if (uint8_t* bytes = run(field, count)) {
            std::memset(bytes, value, count);
            return;
        }
        memory_.fill(seg::kData, at(field), count, value);
    }

    // Copies `count` bytes from `field` of another record to the same field of this one;
    // the two may overlap.
    void copy_from(const DataRecord& other, int32_t field, uint16_t count) const {
        const uint8_t* source = other.run(field, count);
        uint8_t* target = run(field, count);
        if (source && target) {
            std::memmove(target, source, count);
            return;
        }
        for (uint16_t i = 0; i < count; ++i)  // a record that wraps round the segment
            set_byte(field + i, other.byte(field + i));
    }

private:
    machine::Memory& memory_;
    uint16_t address_;
};

}  // namespace korvante::kernel
