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

// A DOS call that module code makes with its own break handler hooked, a Ctrl-C typed
// before the keys the call is given, and one way for the handler to end.
struct BreakCall {
    const char* name;
    uint16_t ax, dx;
    std::string_view keys;  // typed after the Ctrl-C
    bool checks_break;
    uint16_t ax_after;            // when the call completes
    std::string_view buffer;      // expected at 0500h then
};

struct HandlerEnd {
    const char* name;
    std::vector<uint8_t> code;
    bool call_restarts;
    int exit_code;  // when the handler ends the program
};

const BreakCall kBreakCalls[] = {
    {"read_with_echo_01h", 0x0100, 0, "a", true, 0x0161, ""},
    {"direct_input_06h", 0x0600, 0x00FF, "", false, 0x0603, ""},  // Ctrl-C is a character
    {"read_08h", 0x0800, 0, "b", true, 0x0862, ""},
    {"line_0Ah", 0x0A00, 0x0500, "hi\r", true, 0x0A00, "\x0A\x02hi\r"},
    {"key_waiting_0Bh", 0x0B00, 0, "x", true, 0x0BFF, ""},
    {"console_handle_3Fh", 0x3F00, 0x0500, "hi\r", true, 0x0004, "hi\r\n"},
};

const HandlerEnd kHandlerEnds[] = {
    {"iret", {0xCF}, true, 0},
    {"retf_carry_clear", {0xF8, 0xCB}, true, 0},
    {"retf_carry_set", {0xF9, 0xCB}, false, 0},  // DOS ends the program
    {"exit_9", {0xB8, 0x09, 0x4C, 0xCD, 0x21}, false, 9},
};

// Hooks vector 23h to the handler at 0200h, makes the call with BX = 0 and CX = 80, keeps
// AX in [0402h] and exits with 7. The handler keeps the AX it is given in [0400h] and
// counts its runs in [0404h].
std::vector<uint8_t> program_with_break_handler(const BreakCall& call, const HandlerEnd& end) {
    std::vector<uint8_t> code = {
        0xB8, 0x23, 0x25, 0xBA, 0x00, 0x02, 0xCD, 0x21,  // mov ax,2523h; mov dx,0200h; int 21h
        0xBB, 0x00, 0x00, 0xB9, 0x50, 0x00,              // mov bx,0; mov cx,80
        0xBA, uint8_t(call.dx), uint8_t(call.dx >> 8),   // mov dx,...
        0xB8, uint8_t(call.ax), uint8_t(call.ax >> 8),   // mov ax,...
        0xCD, 0x21, 0xA3, 0x02, 0x04,                    // int 21h; mov [0402h],ax
        0xB8, 0x07, 0x4C, 0xCD, 0x21};                   // exit 7
    std::vector<uint8_t> handler = {0xA3, 0x00, 0x04, 0xFE, 0x06, 0x04, 0x04};
    handler.insert(handler.end(), end.code.begin(), end.code.end());
    code.resize(0x200, 0x90);
    code.insert(code.end(), handler.begin(), handler.end());
    return code;
}

class BreakInACall : public DosTest,
                     public ::testing::WithParamInterface<std::tuple<BreakCall, HandlerEnd>> {};

TEST_P(BreakInACall, TheHandlerSeesTheCallersRegistersAndTheCallStartsAgain) {
    const auto& [call, end] = GetParam();
    memory().write8(kCodeSegment, 0x500, 10);  // room of the 0Ah buffer
    console.type({kCtrlC});
    console.type(call.keys);
    const auto exit = run(program_with_break_handler(call, end));
    const auto& m = memory();
    if (!call.checks_break) {
        EXPECT_EQ(exit, 7);
        EXPECT_EQ(m.read8(kCodeSegment, 0x404), 0);
        EXPECT_EQ(m.read16(kCodeSegment, 0x402), call.ax_after);
        return;
    }
    EXPECT_EQ(m.read8(kCodeSegment, 0x404), 1);
    EXPECT_EQ(m.read16(kCodeSegment, 0x400), call.ax);
    if (!end.call_restarts) {
        EXPECT_EQ(exit, end.exit_code);
        EXPECT_EQ(m.read16(kCodeSegment, 0x402), 0);
        return;
    }
    EXPECT_EQ(exit, 7);
    EXPECT_EQ(m.read16(kCodeSegment, 0x402), call.ax_after);
    for (std::size_t i = 0; i < call.buffer.size(); ++i)
        EXPECT_EQ(m.read8(kCodeSegment, uint16_t(0x500 + i)), uint8_t(call.buffer[i])) << i;
    EXPECT_EQ(console.keys_left(), call.ax == 0x0B00 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BreakInACall,
    ::testing::Combine(::testing::ValuesIn(kBreakCalls), ::testing::ValuesIn(kHandlerEnds)),
    [](const auto& test) {
        return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
    });

// Module code that points vector 23h at the DOS entry itself: every Ctrl-C enters DOS
// again from inside the call. The breaks nest on the emulated stack (a segment of its own
// here), never on the host's.
TEST_F(ConsoleTest, BreaksThatNestInModuleCodeDoNotGrowTheHostStack) {
    constexpr int kBreaks = 5000;  // six bytes each: they fit in the stack segment
    struct Case {
        uint8_t function;
        uint8_t until;      // the loop ends when AL is this
        int extra_keys;     // 'X' keys typed after the Ctrl-Cs
    };
    // Each call that a break cut short starts again when its handler returns, and reads
    // a key of its own.
    for (const Case& c : {Case{0x0B, 0x00, 0}, Case{0x01, 'X', kBreaks + 1}}) {
        SCOPED_TRACE(c.function);
        for (int i = 0; i < kBreaks; ++i) console.press(kCtrlC);
        for (int i = 0; i < c.extra_keys; ++i) console.press({'X', 0x2D});
        const std::vector<uint8_t> code = {
            0xB8, 0x00, 0x50, 0x8E, 0xD0,        // mov ax,5000h; mov ss,ax
            0xB8, 0x21, 0x35, 0xCD, 0x21,        // mov ax,3521h; int 21h
            0x06, 0x1F, 0x89, 0xDA,              // push es; pop ds; mov dx,bx
            0xB8, 0x23, 0x25, 0xCD, 0x21,        // mov ax,2523h; int 21h
            0x0E, 0x1F,                          // push cs; pop ds
            0xB4, c.function, 0xCD, 0x21,        // again: mov ah,function; int 21h
            0x3C, c.until, 0x75, 0xF8,           // cmp al,until; jne again
            0xB8, 0x07, 0x4C, 0xCD, 0x21};       // exit 7
        EXPECT_EQ(run(code, 100'000'000), 7);
        EXPECT_EQ(console.keys_left(), 0u);
        EXPECT_LT(console.stack_spread(), 64u * 1024);
    }
}

// A native break handler that, like the run-time's, writes its message with a DOS call
// that checks for Ctrl-C itself and then ends the program, with many Ctrl-Cs waiting.
TEST_F(ConsoleTest, ANativeBreakHandlerRunsOnceWhateverKeysWait) {
    memory().write_text(0x5000, 0, "BREAK$");
    const machine::FarPtr stub = dos().rom().add(
        [this](machine::Cpu&) {
            ++breaks;
            dos().write_dollar_string(0x5000, 0);
            dos().terminate(4);
        },
        machine::RomStubs::Exit::None);
    dos().set_vector(0x23, stub);
    const auto type_breaks = [this] {
        for (int i = 0; i < 20'000; ++i) console.press(kCtrlC);
    };

    type_breaks();
    try {
        (void)dos().read_char_no_echo();
        ADD_FAILURE() << "the break did not end the program";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 4);
    }
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(memory().read8(0xB800, 0), 'B');

    // From module code the handler starts on the CPU; its own DOS call takes the next
    // Ctrl-C, which runs the handler once more inside that call, and no further.
    breaks = 0;
    type_breaks();
    EXPECT_EQ(run({0xB4, 0x08, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21}), 4);
    EXPECT_EQ(breaks, 2);
    EXPECT_LT(console.stack_spread(), 64u * 1024);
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
