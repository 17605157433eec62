#include "host/printer_codes.h"

namespace korvante::host {
namespace {

using namespace printer_control;
constexpr uint8_t kShiftOut = 0x0E, kShiftIn = 0x0F;
constexpr uint8_t kDc2 = 0x12, kDc4 = 0x14, kEscape = 0x1B, kDelete = 0x7F;

// What follows the command byte of an ESC sequence.
enum class Data : uint8_t {
    None,        // only the operands
    PageLength,  // ESC C n, or ESC C 0 n (inches)
    Counted,     // n1 n2, then n1 + 256 n2 bytes (ESC K, L, Y, Z)
    BitImage,    // m n1 n2, then n1 + 256 n2 columns of 1, 3 or 6 bytes by m (ESC *)
    NineBit,     // m n1 n2, then n1 + 256 n2 columns of 2 bytes (ESC ^)
    Extended,    // c n1 n2, then n1 + 256 n2 bytes (ESC ( and the bracket commands)
    UntilNul,    // stops, ended by NUL (ESC D, ESC B)
};

struct Shape {
    uint8_t command;
    uint8_t operands;
    Data data = Data::None;
    uint8_t most_before_nul = 0;
};

// Every command not listed is its command byte alone (ESC @, E, F, G, H, 4, 5, 0, 1, 2,
// SI, SO, P, M ...).
constexpr Shape kShapes[] = {
    {'-', 1}, {'W', 1}, {'x', 1}, {'!', 1}, {'3', 1}, {'A', 1}, {'J', 1}, {'j', 1},
    {'l', 1}, {'Q', 1}, {'N', 1}, {'R', 1}, {'t', 1}, {'k', 1}, {'p', 1}, {'a', 1},
    {' ', 1}, {'S', 1}, {'U', 1}, {'q', 1}, {'r', 1}, {'i', 1}, {'s', 1}, {'w', 1},
    {'I', 1}, {'%', 1}, {0x19, 1},
    {'$', 2}, {'\\', 2}, {'c', 2}, {'e', 2}, {'f', 2}, {'?', 2},
    {':', 3},
    {'C', 1, Data::PageLength},
    {'K', 2, Data::Counted}, {'L', 2, Data::Counted}, {'Y', 2, Data::Counted},
    {'Z', 2, Data::Counted},
    {'*', 3, Data::BitImage}, {'^', 3, Data::NineBit},
    {'(', 3, Data::Extended}, {'[', 3, Data::Extended},
    {'D', 0, Data::UntilNul, 32}, {'B', 0, Data::UntilNul, 16},
};

Shape shape_of(uint8_t command) {
    for (const Shape& shape : kShapes)
        if (shape.command == command)
            return shape;
    return {command, 0};
}

uint32_t count(uint8_t low, uint8_t high) { return low + 256u * high; }

// Bytes a column of ESC * graphics takes: 8-dot modes are below 32, 24-dot ones below 64.
uint32_t bytes_per_column(uint8_t density) { return density < 32 ? 1 : density < 64 ? 3 : 6; }

}  // namespace

PrinterByte PrinterCodes::take(uint8_t byte) {
    switch (state_) {
    case State::Text:
        break;
    case State::Escape:
        start_command(byte);
        return PrinterByte::Command;
    case State::Operands:
        operands_[operands_read_++] = byte;
        if (operands_read_ == operands_needed_)
            finish_operands();
        return PrinterByte::Command;
    case State::Data:
        if (--left_ == 0)
            state_ = State::Text;
        return PrinterByte::Command;
    case State::UntilNul:
        if (byte == 0 || --left_ == 0)
            state_ = State::Text;
        return PrinterByte::Command;
    }

    switch (byte) {
    case kBackspace:
    case kTab:
    case kReturn:
        return PrinterByte::Control;
    case kLineFeed:
    case kVerticalTab:
    case kFormFeed:
        mode_.one_line_wide = false;
        return PrinterByte::Control;
    case kShiftOut:
    case kShiftIn:
        apply(byte);
        return PrinterByte::Command;
    case kDc2:
        mode_.condensed = false;
        return PrinterByte::Command;
    case kDc4:
        mode_.one_line_wide = false;
        return PrinterByte::Command;
    case kEscape:
        state_ = State::Escape;
        return PrinterByte::Command;
    default:
        return byte < 0x20 || byte == kDelete ? PrinterByte::Command : PrinterByte::Character;
    }
}

void PrinterCodes::start_command(uint8_t command) {
    const Shape shape = shape_of(command);
    command_ = command;
    operands_read_ = 0;
    operands_needed_ = shape.operands;
    if (shape.data == Data::UntilNul) {
        state_ = State::UntilNul;
        left_ = shape.most_before_nul + 1u;
    } else if (operands_needed_ > 0) {
        state_ = State::Operands;
    } else {
        state_ = State::Text;
        apply(command);
    }
}

void PrinterCodes::finish_operands() {
    const Data data = shape_of(command_).data;
    if (data == Data::PageLength && operands_read_ == 1 && operands_[0] == 0) {
        operands_needed_ = 2;  // ESC C 0 n: the length in inches follows
        return;
    }
    uint32_t bytes = 0;
    switch (data) {
    case Data::Counted:
        bytes = count(operands_[0], operands_[1]);
        break;
    case Data::BitImage:
        bytes = count(operands_[1], operands_[2]) * bytes_per_column(operands_[0]);
        break;
    case Data::NineBit:
        bytes = count(operands_[1], operands_[2]) * 2;
        break;
    case Data::Extended:
        bytes = count(operands_[1], operands_[2]);
        break;
    case Data::None:
    case Data::PageLength:
    case Data::UntilNul:
        break;
    }
    apply(command_);
    left_ = bytes;
    state_ = bytes > 0 ? State::Data : State::Text;
}

void PrinterCodes::apply(uint8_t command) {
    const uint8_t n = operands_[0];
    switch (command) {
    case '@':
        mode_ = PrintMode();
        break;
    case 'E': mode_.emphasized = true; break;
    case 'F': mode_.emphasized = false; break;
    case 'G': mode_.double_strike = true; break;
    case 'H': mode_.double_strike = false; break;
    case kShiftIn: mode_.condensed = true; break;
    case kShiftOut: mode_.one_line_wide = true; break;
    // Operands 0 and 1 or the digits '0' and '1' (and 2, '2' for a double underline).
    case '-': mode_.underline = (n & 3) != 0; break;
    case 'W': mode_.double_width = (n & 1) != 0; break;
    case '!':
        mode_.condensed = (n & 0x04) != 0;
        mode_.emphasized = (n & 0x08) != 0;
        mode_.double_strike = (n & 0x10) != 0;
        mode_.double_width = (n & 0x20) != 0;
        mode_.underline = (n & 0x80) != 0;
        break;
    default:
        break;
    }
}

}  // namespace korvante::host
