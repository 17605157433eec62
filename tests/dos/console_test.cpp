// Keys through DOS, and the ways a Ctrl-C reaches the break handler.
#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

struct BreakTaken {};

class ConsoleTest : public DosTest {
protected:
    // Points vector 23h at a native handler, as the run-time's start-up does.
    void native_break_handler() {
        const machine::FarPtr stub =
            dos().rom().add([this](machine::Cpu&) { ++breaks; throw BreakTaken{}; },
                            machine::RomStubs::Exit::None);
        dos().set_vector(0x23, stub);
    }
    int breaks = 0;
};

TEST_F(ConsoleTest, ExtendedKeysArriveAsZeroThenTheirScanCode) {
    console.type({{0x00, 0x3B}, {'a', 0x1E}, {0x00, 0x48}});
    EXPECT_EQ(dos().read_char_no_echo(), 0x00);
    EXPECT_EQ(dos().read_char_no_echo(), 0x3B);
    EXPECT_EQ(dos().read_char_no_echo(), 'a');
    EXPECT_EQ(dos().direct_console_input(), 0x00);
    EXPECT_EQ(dos().direct_console_input(), 0x48);
    EXPECT_EQ(dos().direct_console_input(), std::nullopt);
    EXPECT_GE(console.presents, 2);  // the screen is brought up to date before a wait
}

TEST_F(ConsoleTest, CtrlCGoesToANativeBreakHandlerFromInsideTheCall) {
    native_break_handler();
    console.type({kCtrlC, {'A', 0}});
    EXPECT_THROW(dos().read_char_no_echo(), BreakTaken);
    EXPECT_EQ(dos().read_char_no_echo(), 'A');

    // 06h takes Ctrl-C as a character.
    console.type({kCtrlC});
    EXPECT_EQ(dos().direct_console_input(), 0x03);

    // 09h looks for a waiting Ctrl-C before it writes.
    memory().write_text(0x5000, 0, "Hi$");
    console.type({kCtrlC});
    EXPECT_THROW(dos().write_dollar_string(0x5000, 0), BreakTaken);
    EXPECT_EQ(memory().read8(0xB800, 0), ' ');
    dos().write_dollar_string(0x5000, 0);
    EXPECT_EQ(memory().read8(0xB800, 0), 'H');

    // 0Ch flushes the keyboard, then reads with the break check of the function it runs.
    console.type({kCtrlC});
    EXPECT_THROW(dos().flush_and_read(0x08), BreakTaken);
    EXPECT_EQ(console.flushes, 1);
    console.type({kCtrlC});
    EXPECT_EQ(dos().flush_and_read(0x07), 0x03);
    EXPECT_EQ(breaks, 3);
}

TEST_F(ConsoleTest, CtrlCInModuleCodeReachesTheNativeHandlerThroughAFarJump) {
    native_break_handler();
    // The vector points at a far jump to the stub, as the run-time's entry jumps are.
    const machine::FarPtr stub = dos().vector(0x23);
    memory().write_block(kCodeSegment, 0x300,
                         std::vector<uint8_t>{0xEA, uint8_t(stub.offset), uint8_t(stub.offset >> 8),
                                              uint8_t(stub.segment), uint8_t(stub.segment >> 8)});
    dos().set_vector(0x23, {kCodeSegment, 0x300});
    console.type({kCtrlC});
    // mov ah,8; int 21h; mov ax,4C00h; int 21h
    EXPECT_THROW(run({0xB4, 0x08, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21}), BreakTaken);
    EXPECT_EQ(breaks, 1);
}

// Sets vector 23h to the handler at 0200h, reads a key with 08h into [0402h], exits with 7.
std::vector<uint8_t> program_with_break_handler(const std::vector<uint8_t>& handler) {
    static constexpr uint8_t kMain[] = {0xB8, 0x23, 0x25, 0xBA, 0x00, 0x02, 0xCD, 0x21,  // 25h
                                        0xB4, 0x08, 0xCD, 0x21, 0xA2, 0x02, 0x04,         // 08h
                                        0xB8, 0x07, 0x4C, 0xCD, 0x21};
    std::vector<uint8_t> code(0x200 + handler.size(), 0x90);
    std::copy(std::begin(kMain), std::end(kMain), code.begin());
    std::copy(handler.begin(), handler.end(), code.begin() + 0x200);
    return code;
}

TEST_F(ConsoleTest, AHookedBreakHandlerRunsAndTheCallStartsAgain) {
    console.type({kCtrlC, {'A', 0x1E}});
    // handler: mov byte [0400h],1; iret
    const auto exit = run(program_with_break_handler({0xC6, 0x06, 0x00, 0x04, 0x01, 0xCF}));
    EXPECT_EQ(exit, 7);
    EXPECT_EQ(memory().read8(kCodeSegment, 0x400), 1);
    EXPECT_EQ(memory().read8(kCodeSegment, 0x402), 'A');
}

TEST_F(ConsoleTest, AHookedBreakHandlerReturningWithCarryEndsTheProgram) {
    console.type({kCtrlC});
    // handler: stc; retf
    EXPECT_EQ(run(program_with_break_handler({0xF9, 0xCB})), 0);
    EXPECT_EQ(memory().read8(kCodeSegment, 0x402), 0);
    // With the carry clear the program goes on.
    console.type({kCtrlC, {'B', 0x30}});
    EXPECT_EQ(run(program_with_break_handler({0xF8, 0xCB})), 7);
    EXPECT_EQ(memory().read8(kCodeSegment, 0x402), 'B');
}

TEST_F(ConsoleTest, WithoutAProgramHandlerCtrlCEndsTheProgram) {
    console.type({kCtrlC});
    EXPECT_THROW(dos().read_char_no_echo(), ProgramExit);
}

TEST_F(ConsoleTest, LineInputForFunction0AhAndConsoleReads) {
    console.type("abX");
    console.type({{0x08, 0x0E}, {'c', 0}, {0x0D, 0x1C}});
    memory().write8(0x5000, 0, 10);
    // mov ah,0Ah; mov dx,0; push 5000h... DS is the code segment here, so use the API.
    // The same line through handle 0 arrives with CR LF.
    auto r = dos().read_handle(0, 0x5000, 0x10, 80);
    EXPECT_EQ(r.value, 5);
    std::string line;
    for (uint16_t i = 0; i < 5; ++i) line += char(memory().read8(0x5000, uint16_t(0x10 + i)));
    EXPECT_EQ(line, "abc\r\n");
    EXPECT_EQ(memory().read8(0xB800, 4), 'c');  // echoed, with the X rubbed out
}

}  // namespace
}  // namespace korvante::dos::testing
