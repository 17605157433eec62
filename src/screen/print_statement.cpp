#include "screen/print_statement.h"

#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "values/operand_resolver.h"
#include "values/register_table.h"

namespace korvante::screen {

namespace {

namespace print_item {
constexpr uint8_t kEnd = 0x3A;
constexpr uint8_t kNewPage = 0x21;
constexpr uint8_t kNewLine = 0x24;
constexpr uint8_t kLiteral = 0x22;
constexpr uint8_t kFirstVariable = 0x40;
constexpr uint8_t kLastVariable = 0x4F;
constexpr uint8_t kColumn = 0x50;           // the column follows
constexpr uint8_t kLastRegisterColumn = 0x5F;  // 51h-5Fh: the column is in R1-R15
}  // namespace print_item

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kSevenBits = 0x7F;

// Every step (an item, a byte of a literal) takes at least one operand byte, so a
// statement that has not ended after as many steps as the code segment has bytes has no
// end.
constexpr uint32_t kMaxSteps = 0x10000;

class PrinterOutput {
public:
    explicit PrinterOutput(kernel::Runtime& rt) : rt_(rt), state_(print_state(rt)) {}

    void put(uint8_t b) {
        rt_.set_data8(uint16_t(kernel::cell::kPrintBuffer + state_.fill), b);
        ++state_.fill;
        if (b == kCarriageReturn || b == kFormFeed)
            state_.print_column = 0;
        else if (b != kLineFeed)
            ++state_.print_column;
        if (state_.fill == kernel::cell::kPrintBufferSize) write_out();
    }
    // The printer never moves back: a column at or before the current one puts out nothing.
    void space_to(uint8_t column) {
        while (state_.print_column < column) put(kSpace);
    }
    void write_out() {
        if (state_.fill == 0) return;
        // The result is not examined: device errors are DOS's own to handle.
        (void)rt_.dos.write_handle(kPrinterHandle, kernel::seg::kData, kernel::cell::kPrintBuffer,
                                   state_.fill);
        state_.fill = 0;
    }

private:
    kernel::Runtime& rt_;
    PrintState& state_;
};

void step(uint32_t& steps, PrinterOutput& out) {
    if (++steps <= kMaxSteps) return;
    out.write_out();  // what was printed before the fault still goes out
    kernel::raise_error(kernel::ERR_BAD_ITEM);
}

}  // namespace

kernel::ServiceResult print_statement(kernel::OperandStream& operands, kernel::Runtime& rt) {
    PrinterOutput out(rt);
    uint32_t steps = 0;
    while (true) {
        step(steps, out);
        const uint8_t b = operands.byte();
        switch (b) {
        case print_item::kEnd:
            out.put(kCarriageReturn);
            out.put(kLineFeed);
            out.write_out();
            return kernel::ServiceResult::with_status(0);
        case print_item::kNewPage: out.put(kFormFeed); break;
        case print_item::kNewLine:
            out.put(kCarriageReturn);
            out.put(kLineFeed);
            break;
        case print_item::kLiteral:
            // Literal bytes go out as they are, bit 7 included.
            for (uint8_t c; (c = operands.byte()) != print_item::kLiteral;) {
                step(steps, out);
                out.put(c);
            }
            break;
        case print_item::kColumn: out.space_to(operands.byte()); break;
        default:
            if (b >= print_item::kFirstVariable && b <= print_item::kLastVariable) {
                const uint16_t descriptor = operands.word();
                const values::ResolvedOperand v =
                    values::resolve_operand(rt, descriptor, uint8_t(b & 0x0F));
                for (uint16_t k = 0; k < v.length; ++k)
                    out.put(uint8_t(rt.data8(uint16_t(v.address + k)) & kSevenBits));
            } else if (b > print_item::kColumn && b <= print_item::kLastRegisterColumn) {
                out.space_to(values::register_ref(rt, uint8_t(b & 0x0F)).low_byte);
            }
            // Any other byte is skipped by itself.
            break;
        }
    }
}

}  // namespace korvante::screen
