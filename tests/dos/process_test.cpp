// The memory arena, the environment block and the PSP a program starts with.
#include "dos/memory_arena.h"
#include "dos/dos_fixture.h"
#include "dos/process_block.h"

namespace korvante::dos::testing {
namespace {

class Process : public DosTest {
protected:
    std::string environment() {
        std::string text;
        const uint16_t env = memory().read16(kPsp, psp::kEnvironment);
        for (uint16_t i = 0; i < 200; ++i) text += char(memory().read8(env, i));
        return text;
    }
};

TEST_F(Process, TheProgramOwnsMemoryToA000hAndShrinksBeforeAllocating) {
    // As the run-time does at start: shrink to its two segments, then allocate 8 KB.
    EXPECT_EQ(memory().read16(kPsp, psp::kMemoryTop), 0xA000);
    auto refused = dos().allocate(0x200);
    EXPECT_EQ(refused.error, err::kInsufficientMemory);
    EXPECT_EQ(refused.value, 0);

    ASSERT_TRUE(dos().resize_block(kPsp, 0x200F).ok());
    auto screen = dos().allocate(0x200);
    ASSERT_TRUE(screen.ok());
    EXPECT_EQ(screen.value, kPsp + 0x200F + 1);

    const uint16_t rest = uint16_t(0xA000 - (screen.value + 0x200) - 1);
    auto too_big = dos().allocate(0xFFFF);
    EXPECT_EQ(too_big.error, err::kInsufficientMemory);
    EXPECT_EQ(too_big.value, rest);

    // A grow that does not fit reports the most the block could have.
    auto grow = dos().resize_block(screen.value, 0xF000);
    EXPECT_EQ(grow.error, err::kInsufficientMemory);
    EXPECT_EQ(grow.value, 0x200 + 1 + rest);
    ASSERT_TRUE(dos().resize_block(screen.value, 0x300).ok());

    // Freed blocks join their free neighbours again.
    EXPECT_EQ(dos().free_block(screen.value), 0);
    EXPECT_EQ(dos().allocate(0xFFFF).value, 0x200 + 1 + rest);
    EXPECT_EQ(dos().free_block(0x1234), err::kInvalidBlock);
    EXPECT_EQ(dos().resize_block(0x1234, 1).error, err::kInvalidBlock);

    // A program that writes over a control block is told the arena is broken.
    memory().write8(uint16_t(screen.value - 1), mcb::kSignature, 0x00);
    EXPECT_EQ(dos().allocate(1).error, err::kArenaTrashed);
}

TEST_F(Process, EnvironmentCarriesPathOnlyWhenGiven) {
    settings.path_value = "C:\\DOS;D:\\TOOLS\\";
    const std::string env = environment();
    const std::string expected = std::string("PATH=C:\\DOS;D:\\TOOLS\\\0COMSPEC=C:\\COMMAND.COM\0\0", 46) +
                                 std::string("\x01\0C:\\KORVANTE.EXE\0", 18);
    EXPECT_EQ(env.substr(0, expected.size()), expected);
    // The environment block is the program's, in its own paragraphs below the PSP.
    const uint16_t seg = dos().environment_segment();
    EXPECT_LT(seg, kPsp);
    EXPECT_EQ(MemoryControlBlock(memory(), uint16_t(seg - 1)).owner(), kPsp);
}

TEST(EnvironmentBlock, WithoutPathAndWithAnEmptyOne) {
    Settings s;
    EXPECT_EQ(environment_block(s, 512),
              std::string("COMSPEC=C:\\COMMAND.COM\0\0\x01\0C:\\KORVANTE.EXE\0", 42));
    s.path_value = "";
    EXPECT_EQ(environment_block(s, 512).substr(0, 6), std::string("PATH=\0", 6));
    // A PATH longer than the block's room is cut, and the block still ends properly.
    s.path_value = std::string(1000, 'X');
    const std::string cut = environment_block(s, 256);
    EXPECT_EQ(cut.size(), 256u);
    EXPECT_EQ(cut.substr(cut.size() - 16), std::string("C:\\KORVANTE.EXE\0", 16));
}

TEST_F(Process, PspHasTheFieldsProgramsRead) {
    dos();
    const auto& m = memory();
    EXPECT_EQ(m.read8(kPsp, 0), 0xCD);
    EXPECT_EQ(m.read8(kPsp, 1), 0x20);
    EXPECT_EQ(m.read16(kPsp, psp::kEnvironment), dos().environment_segment());
    EXPECT_EQ(m.read8(kPsp, psp::kCommandTail), 0);
    EXPECT_EQ(m.read8(kPsp, psp::kCommandTail + 1), 0x0D);
    EXPECT_EQ(m.read8(kPsp, psp::kHandleTable + 4), 2);
    EXPECT_EQ(m.read8(kPsp, psp::kHandleTable + 5), psp::kHandleFree);
    write_file(drive_c.path() / "X", "");
    const auto h = dos().open_file("X", 0);
    EXPECT_NE(m.read8(kPsp, uint16_t(psp::kHandleTable + h.value)), psp::kHandleFree);
    EXPECT_EQ(dos().close_handle(h.value), 0);
    EXPECT_EQ(m.read8(kPsp, uint16_t(psp::kHandleTable + h.value)), psp::kHandleFree);
}

}  // namespace
}  // namespace korvante::dos::testing
