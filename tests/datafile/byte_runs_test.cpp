// copy_run against the plain forward copy it stands for, byte by byte, including ranges
// that overlap in either direction and stops inside and outside an eight-byte word.

#include "datafile/byte_runs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>

namespace korvante::datafile {
namespace {

TEST(ByteRuns, AWordHoldsAByte) {
    EXPECT_TRUE(any_byte_below(0x4141414141411F41u, 0x20));
    EXPECT_FALSE(any_byte_below(0x2020202020202020u, 0x20));
    EXPECT_TRUE(any_byte_below(0xFFFFFFFFFFFFFF00u, 0x01));
    EXPECT_TRUE(any_byte_is(0x0A41414141414141u, 0x0A));
    EXPECT_FALSE(any_byte_is(0x0B09FF0001414141u, 0x0A));
}

TEST(ByteRuns, CopiesAsAForwardCopyByteByByte) {
    std::mt19937 random(7);
    const auto stops = [](uint8_t c) { return c < 0x20 && c != 0x00; };
    const auto stops_any = [](uint64_t word) { return any_byte_below(word, 0x20); };
    for (int round = 0; round < 20000; ++round) {
        std::array<uint8_t, 96> memory{};
        for (uint8_t& b : memory) b = uint8_t(random() % 8 == 0 ? random() % 0x20 : 'a' + random() % 26);
        std::array<uint8_t, 96> expected = memory;
        const std::size_t from = random() % 40, to = random() % 40, room = random() % 40;
        std::size_t n = 0;
        for (; n < room && !stops(expected[from + n]); ++n) expected[to + n] = expected[from + n];

        EXPECT_EQ(copy_run(memory.data() + from, memory.data() + to, room, stops, stops_any), n)
            << from << " " << to << " " << room;
        EXPECT_EQ(memory, expected) << from << " " << to << " " << room;
    }
}

}  // namespace
}  // namespace korvante::datafile
