#pragma once
// Native handlers reached from 8086 code. Each stub is a callback instruction in ROM,
// followed by the way back to the caller. Interrupt vectors (or far jumps) point at the
// stubs, so code that hooks a vector itself still sees an ordinary far address.

#include <cstdint>

#include "machine/cpu.h"

namespace korvante::machine {

struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool operator==(const FarPtr&) const = default;
};

class RomStubs {
public:
    enum class Exit : uint8_t {
        Iret,       // CF: pops IP, CS and the caller's flags
        RetfKeep2,  // CA 02 00: pops IP and CS, drops the pushed flags, keeps the handler's
        None,       // the handler sets CS:IP itself
    };

    static constexpr uint16_t kSegment = 0xF000;

    explicit RomStubs(Cpu& cpu, uint16_t first_offset = 0x0100)
        : cpu_(cpu), next_(first_offset) {}

    FarPtr add(Cpu::Callback handler, Exit exit) {
        uint16_t number = cpu_.add_callback(std::move(handler));
        FarPtr at{kSegment, next_};
        Memory& m = cpu_.memory();
        m.write8(kSegment, next_++, Cpu::kCallbackOpcode);
        m.write8(kSegment, next_++, Cpu::kCallbackModrm);
        m.write16(kSegment, next_, number);
        next_ = uint16_t(next_ + 2);
        switch (exit) {
        case Exit::Iret:
            m.write8(kSegment, next_++, 0xCF);
            break;
        case Exit::RetfKeep2:
            m.write8(kSegment, next_++, 0xCA);
            m.write16(kSegment, next_, 2);
            next_ = uint16_t(next_ + 2);
            break;
        case Exit::None:
            break;
        }
        return at;
    }

private:
    Cpu& cpu_;
    uint16_t next_;
};

}  // namespace korvante::machine
