#pragma once
// A run-time on an emulated machine, with the cells the start-up would set, for testing
// services by placing their operand bytes in the code segment.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include "dos/console.h"
#include "dos/dos.h"
#include "dos/program_exit.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"
#include "machine/machine.h"
#include "support/scripted_console.h"

namespace korvante::testing {

inline constexpr uint16_t kVideo = 0xB800;
inline constexpr uint16_t kBufferSegment = 0x2110;
inline constexpr uint16_t kRegisters = 0x0024;
inline constexpr uint16_t kCallAt = 0x3000;  // where a test places its operand bytes

// A printer that keeps every write it is handed, one entry a write.
class RecordingPrinterWrites : public dos::PrinterSink {
public:
    void write(std::span<const uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
    }
    std::string text() const {
        std::string all;
        for (const auto& w : writes) all.append(w.begin(), w.end());
        return all;
    }
    std::vector<std::string> writes;
};

class RuntimeTest : public ::testing::Test {
protected:
    explicit RuntimeTest(dos::Settings settings = {})
        : machine_(std::make_unique<machine::Machine>()),
          dos_(std::make_unique<dos::Dos>(*machine_, console_, with_printer(std::move(settings)))),
          rt_(std::make_unique<kernel::Runtime>(*machine_, *dos_)) {
        rt().set_data16(kernel::cell::kVideoSegment, kVideo);
        rt().set_data16(kernel::cell::kScreenBufferSegment, kBufferSegment);
        rt().set_data8(kernel::cell::kNormalAttr, 0x07);
        rt().set_data8(kernel::cell::kAltAttr, 0x71);
        rt().set_data16(kernel::cell::kRegisterTablePtr, kRegisters);
        rt().set_data16(kernel::cell::kCursorShape, 0x0407);
        rt().set_data8(kernel::cell::kDecimalSeparator, '.');
    }

    kernel::Runtime& rt() { return *rt_; }
    machine::Memory& mem() { return rt_->memory; }
    ScriptedConsole& console() { return console_; }
    RecordingPrinterWrites& printer() { return *printer_; }

    // Operand bytes after the opcode, placed at kCallAt of the code segment.
    kernel::OperandStream place(std::span<const uint8_t> bytes) {
        uint16_t at = kCallAt;
        for (uint8_t b : bytes) mem().write8(kernel::seg::kCode, at++, b);
        return kernel::OperandStream(mem(), kCallAt);
    }
    kernel::OperandStream place(std::initializer_list<uint8_t> bytes) {
        return place(std::span<const uint8_t>(bytes.begin(), bytes.size()));
    }

    // Runs a service as the gate would enter it. The stream is kept so that a test can
    // see where the operands ended, also after an error.
    kernel::ServiceResult call(kernel::Service service, uint8_t opcode,
                             std::span<const uint8_t> operands) {
        stream_.emplace(place(operands));
        rt().gate.current_opcode = opcode;
        return service(*stream_, rt());
    }
    kernel::ServiceResult call(kernel::Service service, uint8_t opcode,
                             std::initializer_list<uint8_t> operands) {
        return call(service, opcode, std::span<const uint8_t>(operands.begin(), operands.size()));
    }
    // The error code a call raises, or nullopt when it returns.
    std::optional<uint8_t> error_of(kernel::Service service, uint8_t opcode,
                                    std::span<const uint8_t> operands) {
        try {
            call(service, opcode, operands);
        } catch (const kernel::RuntimeError& e) {
            return e.code;
        }
        return std::nullopt;
    }
    std::optional<uint8_t> error_of(kernel::Service service, uint8_t opcode,
                                    std::initializer_list<uint8_t> operands) {
        return error_of(service, opcode,
                        std::span<const uint8_t>(operands.begin(), operands.size()));
    }
    uint16_t operands_consumed() const { return uint16_t(stream_->cursor() - kCallAt); }

    void descriptor(uint16_t at, uint8_t flags, uint16_t data_offset, uint8_t length) {
        rt().set_data8(at, flags);
        rt().set_data16(uint16_t(at + 1), data_offset);
        rt().set_data8(uint16_t(at + 3), length);
    }
    void screen_descriptor(uint16_t at, uint8_t flags, uint8_t column, uint8_t row,
                           uint8_t length) {
        descriptor(at, uint8_t(flags | 0x80), uint16_t(column | (row << 8)), length);
    }
    void set_register(uint8_t n, uint16_t value) {
        rt().set_data16(uint16_t(rt().data16(kernel::cell::kRegisterTablePtr) + 2 * n), value);
    }
    uint16_t reg(uint8_t n) {
        return rt().data16(uint16_t(rt().data16(kernel::cell::kRegisterTablePtr) + 2 * n));
    }
    void put_text(uint16_t at, std::string_view text) {
        mem().write_text(kernel::seg::kData, at, text);
    }
    std::string text_at(uint16_t at, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(char(rt().data8(uint16_t(at + i))));
        return s;
    }

private:
    // The recording printer, unless the test brought its own.
    dos::Settings with_printer(dos::Settings settings) const {
        if (!settings.printer) settings.printer = printer_;
        return settings;
    }

    ScriptedConsole console_;
    std::shared_ptr<RecordingPrinterWrites> printer_ = std::make_shared<RecordingPrinterWrites>();
    std::unique_ptr<machine::Machine> machine_;
    std::unique_ptr<dos::Dos> dos_;
    std::unique_ptr<kernel::Runtime> rt_;
    std::optional<kernel::OperandStream> stream_;
};

}  // namespace korvante::testing
