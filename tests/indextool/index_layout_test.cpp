#include "datafile/index_layout.h"

#include <array>
#include <map>

#include <gtest/gtest.h>

namespace korvante::datafile {
namespace {

TEST(IndexLayout, HeaderLimits) {
    struct Case {
        uint8_t area, key, entry;
        HeaderFault fault;
    };
    // Several rows break more than one limit and so fix the order of the tests: 250/125/129 has
    // its area above 247 too, yet the entry length is reported. Area 0 divides evenly by 12, so it
    // must be caught as below one entry; 25 is two entries of 12 and one byte over.
    const Case cases[] = {
        {240, 8, 12, HeaderFault::None},
        {245, 1, 5, HeaderFault::None},
        {128, 124, 128, HeaderFault::None},
        {240, 0, 4, HeaderFault::KeyLengthZero},
        {240, 8, 13, HeaderFault::EntryLengthNotKeyPlus4},
        {250, 125, 129, HeaderFault::EntryLengthAbove128},
        {248, 4, 8, HeaderFault::AreaAbove247},
        {11, 8, 12, HeaderFault::AreaBelowOneEntry},
        {0, 8, 12, HeaderFault::AreaBelowOneEntry},
        {25, 8, 12, HeaderFault::AreaNotWholeEntries},
    };
    for (const Case& c : cases)
        EXPECT_EQ(header_limits_fault(c.area, c.key, c.entry), c.fault)
            << int(c.area) << " " << int(c.key) << " " << int(c.entry);
}

TEST(IndexLayout, ViewsPutEveryFieldAtItsOffset) {
    std::array<uint8_t, 250> block{};
    BlockBytes bytes(block);
    IndexHeader header(bytes);
    header.set_levels(2);
    header.set_area_size(240);
    header.set_key_length(8);
    header.set_entry_length(12);
    header.set_data_end(0x1234);
    header.set_data_slot(0x85);
    header.set_header_byte7(7);
    header.set_free_block(0xABCD);
    header.set_open_data_slot(0x05);
    const std::array<uint8_t, 11> expected{2, 240, 8, 12, 0x34, 0x12, 0x85, 7, 0xCD, 0xAB, 0x05};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin()));
    EXPECT_EQ(header.free_block(), 0xABCD);
    EXPECT_EQ(header.limits_fault(), HeaderFault::None);

    block.fill(0);
    // With a key of 3 bytes the entry at 12 has its key in 12 to 14, the path slot in 15, the
    // block in 16 and 17, low byte first, and the position in 18.
    LeafEntry leaf(bytes, 12, 3);
    leaf.set_key_byte(0, 'K');
    leaf.set_path_slot(4);
    leaf.set_block(0x0201);
    leaf.set_position(249);
    EXPECT_EQ(block[12], 'K');
    EXPECT_EQ(block[15], 4);
    EXPECT_EQ(block[16], 0x01);
    EXPECT_EQ(block[17], 0x02);
    EXPECT_EQ(block[18], 249);
    EXPECT_FALSE(leaf.deleted());
    // The mark takes the place of the position, so the 249 stored before is lost.
    leaf.mark_deleted();
    EXPECT_EQ(block[18], 0xFE);
    EXPECT_TRUE(leaf.deleted());

    BranchEntry branch(bytes, 5, 3);
    branch.set_child(0x0403);
    EXPECT_EQ(block[8], 0x03);
    EXPECT_EQ(block[9], 0x04);
    EXPECT_EQ(branch.child(), 0x0403);
}

TEST(IndexLayout, FormattedLeafBlock) {
    std::array<uint8_t, 250> block{};
    LeafBlock leaf{BlockBytes(block)};
    leaf.format(24);
    for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(block[i], 0xFE) << i;
    EXPECT_EQ(block[24], 0xFD);
    for (std::size_t i = 25; i < 250; ++i) EXPECT_EQ(block[i], 0xFF) << i;
    EXPECT_FALSE(leaf.has_overflow());
    leaf.set_link_word(7);
    EXPECT_EQ(block[248], 7);
    EXPECT_EQ(block[249], 0);
    EXPECT_TRUE(leaf.has_overflow());
}

// Emulated memory: a 64 KB segment with 16-bit offsets that wrap.
struct FakeSegment {
    // Holds just the bytes that were written, so its size shows whether a write got through.
    std::map<uint16_t, uint8_t> bytes;
    uint8_t data8(uint16_t at) const {
        auto it = bytes.find(at);
        return it == bytes.end() ? 0 : it->second;
    }
    void set_data8(uint16_t at, uint8_t v) { bytes[at] = v; }
};

TEST(IndexLayout, AccessStaysInsideTheBlock) {
    FakeSegment memory;
    SegmentBytes bytes(memory, 0xFFF0);  // the block wraps at the segment's end
    LeafBlock leaf(bytes);
    // 0xFFF0 + 248 wraps to 0x00E8, so the link word lands near the segment's start.
    leaf.set_link_word(0x0102);
    EXPECT_EQ(memory.data8(uint16_t(0xFFF0 + 248)), 0x02);
    EXPECT_EQ(leaf.link_word(), 0x0102);

    // An entry placed by a damaged offset beyond the block reads as the end of the index
    // and writes nothing.
    LeafEntry far(bytes, 248, 8);
    // The key takes 248 to 255, which puts the block number at 257 and the position at 259, both
    // past the block's 250 bytes.
    far.set_block(0x9999);
    far.set_position(1);
    EXPECT_EQ(far.kind(), SlotKind::Key);  // byte 248 is still inside
    EXPECT_EQ(far.position(), 0xFF);
    // The two bytes are those of the link word; neither write through the far entry added one.
    EXPECT_EQ(memory.bytes.size(), 2u);

    std::array<uint8_t, 10> short_span{};
    BlockBytes shorter(short_span);
    shorter.set(10, 1);
    EXPECT_EQ(shorter.get(10), 0xFF);
    ConstBlockBytes view(short_span);
    EXPECT_EQ(view.get(9), 0);
    EXPECT_EQ(view.get(300), 0xFF);
}

}  // namespace
}  // namespace korvante::datafile
