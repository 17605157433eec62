// Key statements on an index whose leaf chain comes back to a block it has passed, or
// whose file ends inside a block: error 48h within a few reads, never a walk that goes
// round for ever or entries made of the zeros a short read is padded with.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "indextool/index_tool_fixture.h"

namespace korvante::datafile::testing {
namespace {

using indextool::testing::HandIndex;
using indextool::testing::hand_index;

// More FIND_KEY with FFh than a sound walk of any of these indexes takes.
constexpr int kMostSteps = 40;

class DamagedChainTest : public IndexTest {
protected:
    void open_hand_index(const HandIndex& index) {
        index.write(host("INDEX.IDX"));
        write_file(host("DATA.TXT"), indextool::testing::kHandData);
        close_all_in_service();
        ASSERT_EQ(open_index().status, kStatusDone);
    }
    // FIND_KEY with FFh until it delivers no entry: the keys delivered, and the status
    // that ended the walk.
    struct Walk {
        std::vector<std::string> keys;
        uint8_t status = kStatusDone;
        bool at_error_address = false;
    };
    Walk walk(uint8_t key_length) {
        Walk w;
        for (int step = 0; step < kMostSteps; ++step) {
            const kernel::ServiceResult r = find_next();
            if (r.status != kStatusDone) {
                w.status = r.status;
                w.at_error_address = r.continue_at == kErrorAddress;
                return w;
            }
            w.keys.push_back(current_key(key_length));
        }
        return w;
    }
};

// The hand index: block 3 (AA, AB deleted, BA) links to its overflow block 5 (BB), then
// the walk goes on with block 4 (CC, the end entry).
TEST_F(DamagedChainTest, AChainThatComesBackToABlockEndsTheWalkWith48h) {
    const struct {
        const char* name;
        std::function<void(HandIndex&)> damage;
        std::vector<std::string> keys;  // delivered before the error
    } cases[] = {
        {"an overflow block linked to itself", [](HandIndex& i) { i.put(5, 248, {5, 0}); },
         {"AA", "BA", "BB"}},
        {"an overflow block linked back to its leaf block",
         [](HandIndex& i) { i.put(5, 248, {3, 0}); }, {"AA", "BA", "BB"}},
        {"the last leaf linked to the first: a loop over three blocks",
         [](HandIndex& i) {
             i.fill(4, 6, 12, 0xFE);  // the end entry becomes a free slot
             i.put(4, 248, {3, 0});
         },
         {"AA", "BA", "BB", "CC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandIndex index = hand_index();
        c.damage(index);
        open_hand_index(index);
        const uint64_t before = reads();
        const Walk w = walk(2);
        EXPECT_EQ(w.keys, c.keys);
        EXPECT_EQ(w.status, kernel::ERR_INDEX_READ);
        EXPECT_TRUE(w.at_error_address);
        // Every further step stops at the same place, and the walk read each block once.
        EXPECT_EQ(find_next().status, kernel::ERR_INDEX_READ);
        EXPECT_LE(reads() - before, 8u);
        // A search starts a walk afresh: it finds its key and walks on to the loop again.
        EXPECT_EQ(find("AA").status, kStatusDone);
        EXPECT_EQ(walk(2).keys, std::vector<std::string>(c.keys.begin() + 1, c.keys.end()));
    }
}

// Within one statement: the scan past a deleted entry, and ADD_KEY's shift along full
// blocks, that come back to a block.
TEST_F(DamagedChainTest, AScanOrAShiftThatComesBackToABlockFails) {
    {
        SCOPED_TRACE("FIND_KEY for a key whose only entry is deleted, in a self-linked block");
        HandIndex index = hand_index();
        index.at(5, 5) = 0xFE;  // BB deleted
        index.put(5, 248, {5, 0});
        open_hand_index(index);
        const uint64_t before = reads();
        const kernel::ServiceResult r = find("BB");
        EXPECT_EQ(r.status, kernel::ERR_INDEX_READ);
        EXPECT_EQ(r.continue_at, kErrorAddress);
        EXPECT_LE(reads() - before, 4u);
    }
    {
        SCOPED_TRACE("ADD_KEY into full blocks 3 and 5 that link to each other");
        HandIndex index = hand_index();
        index.put(3, 6, {'A', 'B', 0, 1, 0, 5});  // AB in use: no slot to take a shifted entry
        index.put(5, 6, {'B', 'C', 0, 1, 0, 15, 'B', 'D', 0, 1, 0, 15});
        index.put(5, 248, {3, 0});
        open_hand_index(index);
        const uint64_t before = writes();
        const kernel::ServiceResult r = change_key(kernel::ADD_KEY, "B0", {1, 10});
        EXPECT_EQ(r.status, kernel::ERR_INDEX_UPDATE);
        EXPECT_EQ(r.continue_at, kErrorAddress);
        EXPECT_LE(writes() - before, 2u);  // blocks 3 and 5 once each
    }
}

// An index made by the tool, four keys a leaf, whose file is cut short inside a block.
TEST_F(DamagedChainTest, ABlockTheFileHoldsOnlyInPartIsAReadError) {
    std::vector<std::string> keys;
    for (int i = 0; i < 30; ++i) keys.push_back({char('A' + i / 10), char('A' + i % 10)});
    write_data(keys);
    create_index(2, {"--fill", "10"});
    const std::string whole = read_file(host("INDEX.IDX"));
    ASSERT_EQ(open_index().status, kStatusDone);
    ASSERT_EQ(index_block().levels(), 1);
    ASSERT_EQ(walk(2).keys, keys);

    // Cut 100 bytes into the third leaf block (block 5): the whole leaf blocks before it
    // are walked, and the part of block 5 on disk is not taken for entries.
    write_file(host("INDEX.IDX"), whole.substr(0, 4 * 250 + 100));
    close_all_in_service();
    ASSERT_EQ(open_index().status, kStatusDone);
    const Walk w = walk(2);
    EXPECT_EQ(w.keys, std::vector<std::string>(keys.begin(), keys.begin() + 8));
    EXPECT_EQ(w.status, kernel::ERR_INDEX_READ);
    EXPECT_TRUE(w.at_error_address);
    EXPECT_EQ(find(keys[9]).status, kernel::ERR_INDEX_READ);  // its leaf is block 5
    EXPECT_EQ(find(keys[1]).status, kStatusDone);

    // Cut inside the root or the header: OPEN_FILE fails with 48h.
    for (const std::size_t size : {250u + 100u, 100u}) {
        SCOPED_TRACE(size);
        write_file(host("INDEX.IDX"), whole.substr(0, size));
        close_all_in_service();
        const kernel::ServiceResult r = open_index();
        EXPECT_EQ(r.status, kernel::ERR_INDEX_READ);
        EXPECT_EQ(r.continue_at, kErrorAddress);
    }
}

// The free block is the one block whose bytes ADD_KEY replaces before it reads any: a file
// cut inside it loses nothing, and the new overflow block made from it is whole.
TEST_F(DamagedChainTest, AFreeBlockCutShortStillTakesAnOverflowBlock) {
    HandIndex index = hand_index();
    index.put(4, 6, {'C', 'D', 0, 1, 0, 20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // full
    index.bytes().resize(5 * 250 + 1);  // block 6 holds its FEh only
    open_hand_index(index);
    EXPECT_EQ(change_key(kernel::ADD_KEY, "CE", {1, 20}).status, kStatusDone);
    EXPECT_EQ(read_file(host("INDEX.IDX")).size(), 7u * 250);
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace korvante::datafile::testing
