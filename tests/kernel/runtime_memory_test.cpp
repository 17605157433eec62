// The run-time's word reads and writes of its data and code segments wrap inside the
// segment: a word at offset FFFFh has its high byte at offset 0000h, as the 8086's own
// word accesses do, never at the next linear byte.

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "kernel/memory_image.h"
#include "kernel/runtime.h"
#include "machine/machine.h"
#include "support/scripted_console.h"

namespace korvante::kernel {
namespace {

TEST(RuntimeMemory, AWordAtTheLastOffsetWrapsToTheSegmentsFirstByte) {
    testing::ScriptedConsole console;
    machine::Machine machine;
    dos::Dos dos(machine, console, dos::Settings{});
    Runtime rt(machine, dos);
    machine::Memory& m = machine.memory;
    for (const uint16_t segment : {seg::kData, seg::kCode}) {
        SCOPED_TRACE(segment);
        m.write8(segment, 0xFFFF, 0x34);
        m.write8(segment, 0x0000, 0x12);
        m.write8(machine::linear_address(segment, 0xFFFF) + 1, 0x99);  // the next linear byte
        EXPECT_EQ(segment == seg::kData ? rt.data16(0xFFFF) : rt.code16(0xFFFF), 0x1234);
    }
    rt.set_data16(0xFFFF, 0xBEEF);
    EXPECT_EQ(m.read8(seg::kData, 0xFFFF), 0xEF);
    EXPECT_EQ(m.read8(seg::kData, 0x0000), 0xBE);
    EXPECT_EQ(m.read8(machine::linear_address(seg::kData, 0xFFFF) + 1), 0x99);
}

}  // namespace
}  // namespace korvante::kernel
