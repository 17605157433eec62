// SET_PATH_SLOT and GET_PATH_SLOT: what a slot keeps of a text, and the slot numbers the
// table has no slot for.

#include <gtest/gtest.h>

#include <string>

#include "fileservice/path_slots.h"
#include "kernel/opcodes.h"
#include "machine/cpu.h"
#include "support/service_fixture.h"

namespace korvante::fileservice {
namespace {

using testing::RuntimeTest;
namespace f = machine::flags;

constexpr uint16_t kNumberCell = 0x2000, kText = 0x2100;

class PathSlotTest : public RuntimeTest {
protected:
    // Both statements: the word at kNumberCell names the slot, kText is the text.
    uint16_t run(kernel::Service service, uint8_t opcode, uint16_t slot) {
        rt().set_data16(kNumberCell, slot);
        return call(service, opcode,
                    {uint8_t(kNumberCell), uint8_t(kNumberCell >> 8), uint8_t(kText),
                     uint8_t(kText >> 8)})
            .flags;
    }
    uint16_t set(uint16_t slot, const std::string& text) {
        put_text(kText, text);
        return run(set_path_slot, kernel::SET_PATH_SLOT, slot);
    }
    uint16_t get(uint16_t slot) { return run(get_path_slot, kernel::GET_PATH_SLOT, slot); }
    uint8_t al() { return rt().machine.cpu.state.al(); }
};

TEST_F(PathSlotTest, WhatASlotKeepsOfItsText) {
    const std::string seventy(70, 'D');
    const struct {
        std::string text;
        std::string kept;
    } cases[] = {
        {"C:\\DATA \\OTHER", "C:\\DATA"},
        {" C:\\DATA", ""},
        {std::string("\0C:\\DATA", 8), ""},
        {"\xC3\xBA\xC4\xC1", "C:DA"},  // bit 7 of each character cleared
        {seventy, seventy.substr(0, 64)},
        {std::string("AB\x80" "CD", 5), "AB"},  // 80h is 00h once bit 7 is gone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(set(3, c.text + std::string(64, ' ')), f::ZF | f::PF);
        EXPECT_EQ(al(), 0x00);
        std::string expected = c.kept;
        expected.resize(64, ' ');
        const auto& slot = path_slots(rt()).slots[3];
        EXPECT_EQ(std::string(slot.begin(), slot.end()), expected);
    }
}

TEST_F(PathSlotTest, ReadingGivesTheSixtyFourBytes) {
    EXPECT_EQ(get(22), f::ZF | f::PF);  // an empty slot: 64 blanks
    EXPECT_EQ(text_at(kText, 64), std::string(64, ' '));

    set(22, "C:\\WORK\\DATA");
    // The text operand names the destination of GET_PATH_SLOT.
    EXPECT_EQ(get(22), f::ZF | f::PF);
    EXPECT_EQ(text_at(kText, 64), "C:\\WORK\\DATA" + std::string(52, ' '));
}

TEST_F(PathSlotTest, SlotNumbersPastTheTableFailAndTouchNothing) {
    for (const uint16_t slot : {uint16_t(23), uint16_t(24), uint16_t(0x7F), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(slot);
        const uint16_t set_flags = set(slot, "C:\\X");
        EXPECT_EQ(set_flags & (f::ZF | f::CF), 0);
        EXPECT_EQ(al(), 0xFF);
        put_text(kText, "UNCHANGED");
        const uint16_t get_flags = get(slot);
        EXPECT_EQ(get_flags & (f::ZF | f::CF | f::SF), f::SF);
        EXPECT_EQ(al(), 0xFF);
        EXPECT_EQ(text_at(kText, 9), "UNCHANGED");
        EXPECT_EQ(operands_consumed(), 4);
    }
    for (const auto& slot : path_slots(rt()).slots)
        EXPECT_EQ(std::string(slot.begin(), slot.end()), std::string(64, ' '));
}

}  // namespace
}  // namespace korvante::fileservice
