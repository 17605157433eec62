#pragma once
// Record statements run through their rows of the FileStatementTable, with operand lists
// built item by item.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/file_statement.h"
#include "frame_fixture.h"

namespace korvante::datafile::testing {

// The operand bytes of one statement: the FCB operand first, then items as written.
class Operands {
public:
    explicit Operands(uint16_t fcb) : bytes_{lo(fcb), hi(fcb)} {}

    Operands& byte(uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    Operands& word(uint16_t w) { return byte(lo(w)).byte(hi(w)); }
    Operands& literal(std::string_view text) {
        byte(operand::kQuote);
        for (const char c : text) byte(uint8_t(c));
        return byte(operand::kQuote);
    }
    Operands& variable(uint16_t descriptor, uint8_t reg = 0) {
        return byte(uint8_t(0x40 | reg)).word(descriptor);
    }
    Operands& count(uint16_t n, uint8_t reg = 0) { return byte(uint8_t(0x50 | reg)).word(n); }
    Operands& no_position() { return byte(operand::kNone); }
    Operands& line_end() { return byte(operand::kLineEnd); }
    Operands& open_end() { return byte(operand::kEnd); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class RecordTest : public FrameTest {
protected:
    static constexpr uint16_t kErrorAddress = 0x4000;

    kernel::ServiceResult statement(uint8_t opcode, const Operands& ops) {
        return run(opcode, kFileStatementTable[opcode & 0x0F], ops.bytes());
    }
    // The error a statement raises past the frame (the block has no error address).
    std::optional<uint8_t> error_of(uint8_t opcode, const Operands& ops) {
        return FrameTest::error_of(opcode, kFileStatementTable[opcode & 0x0F], ops.bytes());
    }
    // OPEN_FILE of the block at `at`, made for `dotted` with the attributes `state`.
    kernel::ServiceResult open_file(uint16_t at, std::string_view dotted, uint8_t state = 0) {
        data_file(at, dotted, state);
        return statement(kernel::OPEN_FILE, Operands(at).word(kErrorAddress));
    }
    kernel::ServiceResult create_file(uint16_t at, std::string_view dotted, uint8_t state = 0) {
        data_file(at, dotted, state);
        return statement(kernel::CREATE_FILE, Operands(at).word(kErrorAddress));
    }

    // A text variable of `length` at descriptor `at`, its text 10h bytes after it.
    uint16_t text_variable(uint16_t at, uint8_t length, std::string_view text = {}) {
        descriptor(at, 0x00, uint16_t(at + 0x10), length);
        mem().fill(kernel::seg::kData, uint16_t(at + 0x10), 0x100, ' ');
        put_text(uint16_t(at + 0x10), text);
        return at;
    }
    // The variable's text as its length says.
    std::string value_of(uint16_t at) {
        return text_at(rt().data16(uint16_t(at + 1)), rt().data8(uint16_t(at + 3)));
    }
    std::string host_text(const std::string& name) { return read_file(host(name)); }
};

}  // namespace korvante::datafile::testing
