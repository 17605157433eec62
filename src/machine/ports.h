#pragma once
// The I/O port space. Devices register a reader and a writer for the ports they own;
// every other port reads FFh and ignores writes, as an open bus does.

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace korvante::machine {

class Ports {
public:
    using Reader = std::function<uint8_t(uint16_t port)>;
    using Writer = std::function<void(uint16_t port, uint8_t value)>;

    void attach(uint16_t port, Reader reader, Writer writer = {}) {
        devices_[port] = Device{std::move(reader), std::move(writer)};
    }
    uint8_t in8(uint16_t port) {
        auto it = devices_.find(port);
        return (it != devices_.end() && it->second.reader) ? it->second.reader(port) : 0xFF;
    }
    void out8(uint16_t port, uint8_t value) {
        auto it = devices_.find(port);
        if (it != devices_.end() && it->second.writer) it->second.writer(port, value);
    }
    // Word I/O on the 8086 bus is two byte cycles, low port first.
    uint16_t in16(uint16_t port) {
        uint8_t lo = in8(port);
        return uint16_t(lo | (in8(uint16_t(port + 1)) << 8));
    }
    void out16(uint16_t port, uint16_t value) {
        out8(port, uint8_t(value));
        out8(uint16_t(port + 1), uint8_t(value >> 8));
    }

private:
    struct Device {
        Reader reader;
        Writer writer;
    };
    std::unordered_map<uint16_t, Device> devices_;
};

}  // namespace korvante::machine
