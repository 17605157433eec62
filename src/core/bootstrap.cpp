#include "core/bootstrap.h"

#include <vector>

#include "core/module_loader.h"
#include "kernel/memory_image.h"
#include "kernel/opcodes.h"
#include "screen/display_items.h"

namespace korvante::core {

namespace {

// Collects 8086 machine code and service calls byte by byte.
class CodeWriter {
public:
    CodeWriter& bytes(std::initializer_list<uint8_t> list) {
        code_.insert(code_.end(), list);
        return *this;
    }
    CodeWriter& word(uint16_t value) { return bytes({uint8_t(value), uint8_t(value >> 8)}); }
    CodeWriter& text(std::string_view s) {
        code_.insert(code_.end(), s.begin(), s.end());
        return *this;
    }
    // INT 64h followed by the opcode byte.
    CodeWriter& service(uint8_t opcode) { return bytes({0xCD, 0x64, opcode}); }
    const std::vector<uint8_t>& code() const { return code_; }

private:
    std::vector<uint8_t> code_;
};

void write_far_jump(machine::Memory& memory, uint16_t at, machine::FarPtr to) {
    memory.write8(kernel::seg::kCode, at, 0xEA);
    memory.write16(kernel::seg::kCode, uint16_t(at + 1), to.offset);
    memory.write16(kernel::seg::kCode, uint16_t(at + 3), to.segment);
}

}  // namespace

void write_entry_jumps(machine::Memory& memory, machine::FarPtr gate, machine::FarPtr brk) {
    write_far_jump(memory, kernel::code::kGateEntry, gate);
    write_far_jump(memory, kernel::code::kBreakEntry, brk);
}

uint16_t write_bootstrap(machine::Memory& memory) {
    namespace item = screen::item;
    CodeWriter w;
    // Blank the first 2080 screen buffer cells: character 20h, attribute 07h.
    w.bytes({0x06})                                   // push es
        .bytes({0x8E, 0x06})                          // mov es, [screen_buffer_segment]
        .word(kernel::cell::kScreenBufferSegment)
        .bytes({0x31, 0xFF})                          // xor di, di
        .bytes({0xB9}).word(0x0820)                   // mov cx, 0820h
        .bytes({0xB8}).word(0x0720)                   // mov ax, 0720h
        .bytes({0xFC})                                // cld
        .bytes({0xF3, 0xAB})                          // rep stosw
        .bytes({0x07});                               // pop es
    // Hide the cursor: the visible shape with bit 4 of the start line set.
    w.bytes({0x8B, 0x0E}).word(kernel::cell::kCursorShape)  // mov cx, [cursor_shape]
        .bytes({0x80, 0xCD, 0x10})                    // or ch, 10h
        .bytes({0xB4, 0x01})                          // mov ah, 01h
        .bytes({0xCD, 0x10});                         // int 10h
    // Show the title screen, then hand over to the start module for good.
    w.service(kernel::SCREEN_DEFINE).word(kernel::cell::kTitleScreen).bytes({25});
    w.service(kernel::CHAIN_MODULE).bytes({kNameQuote}).text(kStartModule).bytes({kNameQuote});
    // Only reached when the start module could not be loaded: the message at column 10 of
    // row 23, highlighted.
    w.service(kernel::DISPLAY).bytes({item::kPosition, 10, 23, item::kHighlight, item::kLiteral})
        .text(kNotFoundMessage).bytes({item::kLiteral, item::kEnd});
    w.bytes({0xB8}).word(0x0C07)                      // mov ax, 0C07h: flush, wait for a key
        .bytes({0xCD, 0x21});                         // int 21h
    // EXIT reads no operand; the end item after it is never read.
    w.service(kernel::EXIT).bytes({item::kEnd});

    const auto& code = w.code();
    memory.write_block(kernel::seg::kCode, kernel::code::kBootstrap, code);
    return uint16_t(code.size());
}

}  // namespace korvante::core
