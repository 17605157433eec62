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

TEST(ByteRuns, TheFirstByteMarked) {
    const struct {
        uint64_t word;
        uint8_t below, equal;  // the bytes_below and the bytes_equal asked for
        std::size_t before_below, before_equal;
    } cases[] = {
        {0x4141414141411F41u, 0x20, 0x41, 1, 0},
        {0x2020202020202020u, 0x20, 0x0A, 8, 8},
        {0x00FFFFFFFFFFFFFFu, 0x01, 0xFF, 7, 0},
        {0x0A41414141414141u, 0x20, 0x0A, 7, 7},
        {0x0B09FF0001414141u, 0x0A, 0x0A, 3, 8},
        {0x0000000000000000u, 0x01, 0x00, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(bytes_before_mark(bytes_below(c.word, c.below)), c.before_below);
        EXPECT_EQ(bytes_before_mark(bytes_equal(c.word, c.equal)), c.before_equal);
    }
}

TEST(ByteRuns, CopiesAsAForwardCopyByteByByte) {
    std::mt19937 random(7);
    const auto stops = [](uint8_t c) { return c < 0x20 && c != 0x00; };
    const auto may_stop = [](uint64_t word) { return bytes_below(word, 0x20); };
    for (int round = 0; round < 20000; ++round) {
        std::array<uint8_t, 96> memory{};
        for (uint8_t& b : memory) b = uint8_t(random() % 8 == 0 ? random() % 0x20 : 'a' + random() % 26);
        std::array<uint8_t, 96> expected = memory;
        const std::size_t from = random() % 40, to = random() % 40, room = random() % 40;
        std::size_t n = 0;
        for (; n < room && !stops(expected[from + n]); ++n) expected[to + n] = expected[from + n];

        EXPECT_EQ(copy_run(memory.data() + from, memory.data() + to, room, stops, may_stop), n)
            << from << " " << to << " " << room;
        EXPECT_EQ(memory, expected) << from << " " << to << " " << room;
    }
}

}  // namespace
}  // namespace korvante::datafile
