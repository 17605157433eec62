// PRINT: items to the printer through print_buffer, DOS handle 4.

#include <algorithm>
#include <string>
#include <vector>

#include "screen/print_statement.h"
#include "screen/screen_test_fixture.h"

namespace korvante::screen {
namespace {

class PrintTest : public ScreenTest {
protected:
    // The variable at 1A00h holds C1h 42h, an "AB" whose first letter has bit 7 set; the one at
    // 1A04h is empty. Register 3 is 0106h, and only its low byte, 6, serves as a column.
    PrintTest() {
        descriptor(0x1A00, 0x00, 0x2400, 2);
        put_bytes(0x2400, {0xC1, 0x42});
        descriptor(0x1A04, 0x00, 0x2410, 0);
        set_register(3, 0x0106);
    }
    // Returns just what this call sent to the printer, by joining the DOS writes made after the
    // count was taken. The status is checked here for every caller.
    std::string print(const std::vector<uint8_t>& items) {
        mem().write_block(kernel::seg::kCode, testing::kCallAt, items);
        kernel::OperandStream ops(mem(), testing::kCallAt);
        rt().gate.current_opcode = 0xE0;
        const std::size_t before = printer().writes.size();
        EXPECT_EQ(print_statement(ops, rt()).status, 0);
        std::string out;
        for (std::size_t i = before; i < printer().writes.size(); ++i) out += printer().writes[i];
        return out;
    }
};

std::vector<uint8_t> literal(std::string_view text) {
    // Filling the whole item with 22h first leaves a quote at both ends once the text is copied
    // between them.
    std::vector<uint8_t> item(text.size() + 2, 0x22);
    std::copy(text.begin(), text.end(), item.begin() + 1);
    return item;
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(PrintTest, Items) {
    // A column item pads with blanks up to its column: after "ABCDE", column 20 takes 15 blanks
    // and column 3 none, as it is already passed. 53h reads the column from register 3, so "AB"
    // gets 4 blanks to reach 6. Items 21h and 24h set the column back to 0, while a line feed
    // inside a literal neither counts nor resets: "AB\n" stays at column 2 and needs 2 blanks to
    // reach 4.
    const struct {
        const char* what;
        std::vector<uint8_t> items;
        std::string printed;
    } cases[] = {
        {"an end item alone prints an empty line", {0x3A}, "\r\n"},
        {"a column after five characters", literal("ABCDE") + std::vector<uint8_t>{0x50, 20, 0x3A},
         "ABCDE" + std::string(15, ' ') + "\r\n"},
        {"a column already passed", literal("ABCDE") + std::vector<uint8_t>{0x50, 3, 0x3A},
         "ABCDE\r\n"},
        {"a column from a register", literal("AB") + std::vector<uint8_t>{0x53, 0x3A},
         "AB    \r\n"},
        {"a variable loses bit 7", {0x40, 0x00, 0x1A, 0x3A}, "AB\r\n"},
        {"an empty variable prints nothing", {0x40, 0x04, 0x1A, 0x3A}, "\r\n"},
        {"a literal keeps bit 7", literal("\xC1z") + std::vector<uint8_t>{0x3A}, "\xC1z\r\n"},
        {"a position item is skipped by itself",
         std::vector<uint8_t>{0x2A} + literal("x") + std::vector<uint8_t>{0x3A}, "x\r\n"},
        {"a new page starts the columns again",
         literal("AB") + std::vector<uint8_t>{0x21, 0x50, 3, 0x3A}, "AB\f   \r\n"},
        {"a new line too", literal("AB") + std::vector<uint8_t>{0x24, 0x50, 2} + literal("C") +
                               std::vector<uint8_t>{0x3A},
         "AB\r\n  C\r\n"},
        {"a line feed alone keeps the column",
         literal("AB\n") + std::vector<uint8_t>{0x50, 4, 0x3A}, "AB\n  \r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(print(c.items), c.printed) << c.what;
    // The end item's new line resets the column, and the buffer is empty once the statement is
    // done.
    EXPECT_EQ(print_state(rt()).print_column, 0);
    EXPECT_EQ(print_state(rt()).fill, 0);
}

// One DOS write a full buffer and one at the end, never one a character.
TEST_F(PrintTest, OutputGoesToDosInBlocksOf140Bytes) {
    const std::string text(300, 'p');
    const std::size_t before = printer().writes.size();
    EXPECT_EQ(print(literal(text) + std::vector<uint8_t>{0x3A}), text + "\r\n");
    const std::vector<std::string> writes(printer().writes.begin() + long(before),
                                          printer().writes.end());
    // 300 characters plus CR and LF are 302 bytes: two full blocks of 140 and a last one of 22.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].size(), 140u);
    EXPECT_EQ(writes[1].size(), 140u);
    EXPECT_EQ(writes[2], std::string(20, 'p') + "\r\n");
}

TEST_F(PrintTest, TheColumnWrapsAfter255) {
    // The 256th character takes the column from 255 back to 0, so column 2 still lies ahead and
    // two blanks are printed.
    EXPECT_EQ(print(literal(std::string(256, 'w')) + std::vector<uint8_t>{0x50, 2, 0x3A}),
              std::string(256, 'w') + "  \r\n");
}

TEST_F(PrintTest, AStatementWithoutAnEndIsRefusedAndItsOutputKept) {
    // 2Ah is skipped as a one-byte item, so behind the literal the list goes on without reaching
    // an end.
    mem().fill(kernel::seg::kCode, 0, 0x8000, 0x2A);
    mem().fill(kernel::seg::kCode, 0x8000, 0x8000, 0x2A);
    mem().write_block(kernel::seg::kCode, testing::kCallAt, literal("kept"));
    kernel::OperandStream ops(mem(), testing::kCallAt);
    rt().gate.current_opcode = 0xE0;
    try {
        print_statement(ops, rt());
        ADD_FAILURE() << "returned";
    } catch (const kernel::RuntimeError& e) {
        EXPECT_EQ(e.code, kernel::ERR_BAD_ITEM);
    }
    // The buffered text is written out before the error leaves the statement, so nothing remains
    // to turn up in the next PRINT.
    EXPECT_EQ(printer().text(), "kept");
    EXPECT_EQ(print_state(rt()).fill, 0);
}

}  // namespace
}  // namespace korvante::screen
