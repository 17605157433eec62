// The view of records in the data segment: fields, runs, fills and copies wrap inside the
// segment wherever the record lies, and never touch the byte past its end.

#include <gtest/gtest.h>

#include <array>

#include "dos/dos.h"
#include "kernel/data_record.h"
#include "machine/machine.h"
#include "support/scripted_console.h"

namespace korvante::kernel {
namespace {

class DataRecordTest : public ::testing::Test {
protected:
    testing::ScriptedConsole console;
    machine::Machine machine;
    dos::Dos dos{machine, console, dos::Settings{}};
    Runtime rt{machine, dos};
    machine::Memory& m = machine.memory;
    // The first linear byte after the data segment, which no access may reach.
    const uint32_t past_segment = machine::linear_address(seg::kData, 0xFFFF) + 1;
};

TEST_F(DataRecordTest, FieldsWrapInsideTheSegment) {
    m.write8(past_segment, 0x99);
    const DataRecord at_end(rt, 0xFFFE);
    at_end.set_word(1, 0xBEEF);  // FFFFh and 0000h
    EXPECT_EQ(m.read8(seg::kData, 0xFFFF), 0xEF);
    EXPECT_EQ(m.read8(seg::kData, 0x0000), 0xBE);
    EXPECT_EQ(at_end.word(1), 0xBEEF);
    EXPECT_EQ(at_end.at(3), 0x0001);

    const DataRecord at_start(rt, 0x0000);
    at_start.set_byte(-1, 0x5A);  // a field in front of the record
    EXPECT_EQ(m.read8(seg::kData, 0xFFFF), 0x5A);
    EXPECT_EQ(at_start.byte(-1), 0x5A);
    EXPECT_EQ(m.read8(past_segment), 0x99);
}

// Runs of bytes, in one piece of host memory or across the end of the segment.
TEST_F(DataRecordTest, ReadFillAndCopyAgreeWithTheBytesWhereverTheRecordLies) {
    for (const uint16_t address : {uint16_t(0x2000), uint16_t(0xFFF8)}) {
        SCOPED_TRACE(address);
        m.write8(past_segment, 0x99);
        const DataRecord record(rt, address);
        EXPECT_EQ(record.run(0, 16) == nullptr, address == 0xFFF8);

        record.fill(0, 16, 0xAB);
        for (uint16_t i = 0; i < 16; ++i)
            ASSERT_EQ(m.read8(seg::kData, uint16_t(address + i)), 0xAB) << i;
        for (uint8_t i = 0; i < 16; ++i) m.write8(seg::kData, uint16_t(address + i), i);
        std::array<uint8_t, 16> bytes{};
        record.read(0, bytes);
        for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i);

        const DataRecord other(rt, 0x4000);
        other.fill(0, 16, 0xCD);
        record.copy_from(other, 4, 8);
        for (uint8_t i = 0; i < 16; ++i)
            EXPECT_EQ(record.byte(i), i >= 4 && i < 12 ? 0xCD : i) << int(i);
        other.copy_from(record, 0, 16);
        for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(other.byte(i), record.byte(i)) << int(i);
        EXPECT_EQ(m.read8(past_segment), 0x99);
    }
}

}  // namespace
}  // namespace korvante::kernel
