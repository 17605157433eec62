// FIND_KEY: the search for a key and the walk to the next entry, what the data file is
// stood at, the blocks read, the key handed back and the operands that follow.

#include <gtest/gtest.h>

#include <string>

#include "index_fixture.h"
#include "indextool/index_tool_fixture.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;
using indextool::testing::HandIndex;
using indextool::testing::hand_index;

constexpr uint16_t kKeyVar = 0x2800, kKeyText = 0x2840;
constexpr uint16_t kUnloaded = 0x7777;  // D's record block before a statement that leaves it

// Three entries a leaf, one branch level:
//   AAA(1) ABC(5) ABD(2) | BBB(0) BBB(3) BBC(6) | CCC(4) end
const std::vector<std::string> kKeys = {"BBB", "AAA", "ABD", "BBB", "CCC", "ABC", "BBC"};

class KeySearchTest : public IndexTest {
protected:
    void SetUp() override {
        places_ = write_data(kKeys);
        create_index(3, {"--fill", "10"});
        ASSERT_EQ(open_index().status, kStatusDone);
        ASSERT_EQ(index_block().levels(), 1);
    }
    // The hand-made index of the tool's tests (two levels of blocks, an overflow chain, a
    // deleted entry), with its records.
    void open_hand_index(HandIndex index, uint8_t state = 0) {
        index.write(host("INDEX.IDX"));
        write_file(host("DATA.TXT"), indextool::testing::kHandData);
        close_all_in_service();
        ASSERT_EQ(open_index(state).status, kStatusDone);
    }
    void key_variable(const std::string& text, uint8_t length) {
        descriptor(kKeyVar, 0, kKeyText, length);
        put_text(kKeyText, text);
    }
    std::vector<Place> places_;
};

TEST_F(KeySearchTest, FindsTheFirstEntryNotBelowTheKey) {
    struct Case {
        const char* name;
        Bytes key;
        uint8_t status;
        const char* stands_at;  // the current entry's key ("" for the end of the index)
        int record;             // D stands at this record, or -1: D is not moved
    };
    const Case cases[] = {
        {"present", literal("ABC"), kStatusDone, "ABC", 5},
        {"first of two equal", literal("BBB"), kStatusDone, "BBB", 0},
        {"a shorter key is a prefix", literal("AB"), kStatusDone, "ABC", 5},
        {"a longer key is cut", literal("ABCXY"), kStatusDone, "ABC", 5},
        {"a key variable", variable(kKeyVar), kStatusDone, "BBC", 6},
        {"absent: the next greater", literal("ABE"), kStatusNothing, "BBB", 0},
        {"above every key", literal("ZZZ"), kStatusNothing, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        key_variable("BBC", 3);
        data_block().set_rec_block(kUnloaded);
        const kernel::ServiceResult r = find(c.key + Bytes{operand::kEnd});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(consumed(), 2 + c.key.size() + 1);
        EXPECT_EQ(index_block().entry_pending(), c.status == kStatusDone ? 0x00 : 0xFF);
        if (*c.stands_at)
            EXPECT_EQ(current_key(3), c.stands_at);
        else
            EXPECT_EQ(rt().data8(index_block().entry_ptr()), index_byte::kEndOfIndex);
        if (c.record < 0) {
            EXPECT_EQ(data_block().rec_block(), kUnloaded);
            continue;
        }
        const Place p = places_[std::size_t(c.record)];
        FileControlBlock d = data_block();
        EXPECT_EQ(data_place(), p);
        EXPECT_EQ(d.cur_block(), p.block);
        EXPECT_EQ(d.pos(), p.position);
        EXPECT_EQ(d.count(), 0);
        EXPECT_FALSE(d.has(FCB_AT_END));
    }
}

TEST_F(KeySearchTest, WalksOnInKeyOrder) {
    // Each statement in turn, from the open on.
    struct Step {
        Bytes key;  // FFh: the next entry
        uint8_t status;
        const char* stands_at;
    };
    const Bytes next{operand::kNone};
    const Step steps[] = {
        {next, kStatusDone, "AAA"},             // right after the open: the first entry
        {next, kStatusDone, "ABC"},
        {literal("BBB"), kStatusDone, "BBB"},   // the first of the two
        {next, kStatusDone, "BBB"},             // the second, in the next slot
        {next, kStatusDone, "BBC"},
        {literal("ABE"), kStatusNothing, "BBB"},
        {next, kStatusDone, "BBB"},             // where the search stopped
        {literal("CCC"), kStatusDone, "CCC"},
        {next, kStatusNothing, ""},             // the end of the index
        {next, kStatusNothing, ""},             // and it stays there
    };
    uint16_t previous_ptr = 0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        EXPECT_EQ(find(s.key + Bytes{operand::kEnd}).status, s.status);
        if (*s.stands_at) {
            EXPECT_EQ(current_key(3), s.stands_at);
            EXPECT_FALSE(data_block().has(FCB_AT_END));
        } else {
            EXPECT_EQ(rt().data8(index_block().entry_ptr()), index_byte::kEndOfIndex);
            EXPECT_TRUE(data_block().has(FCB_AT_END));
            if (i + 1 == std::size(steps)) {
                EXPECT_EQ(index_block().entry_ptr(), previous_ptr);
            }
        }
        previous_ptr = index_block().entry_ptr();
    }
}

TEST_F(KeySearchTest, ReadsTheLeafChainAsFarAsNeeded) {
    struct Case {
        const char* name;
        std::function<void(HandIndex&)> change;
        const char* key;
        uint8_t status;
        uint64_t reads;  // of the leaf level
    };
    // Root 2: BB -> 3, high key -> 4. Leaf 3: AA, AB (deleted), BA, then its overflow
    // block 5: BB and free slots. Leaf 4: CC, the end entry.
    const Case cases[] = {
        {"in the first leaf", nullptr, "AA", kStatusDone, 1},
        {"in the overflow block", nullptr, "BB", kStatusDone, 2},
        {"in the second leaf", nullptr, "CC", kStatusDone, 1},
        {"only entry deleted", nullptr, "AB", kStatusNothing, 1},
        {"deleted at the chain's end: on into the next leaf",
         [](HandIndex& i) { i.at(5, 5) = 0xFE; }, "BB", kStatusNothing, 3},
        {"in use again in the next leaf", indextool::testing::lose_key_behind_free_slot, "BB",
         kStatusDone, 3},
    };
    for (const Case& c : cases) {
        for (const uint8_t state : {uint8_t(0), FCB_NO_CACHE}) {
            SCOPED_TRACE(std::string(c.name) + (state ? ", no cache" : ""));
            HandIndex index = hand_index();
            if (c.change) c.change(index);
            open_hand_index(index, state);
            const uint64_t before = reads();
            EXPECT_EQ(find(c.key).status, c.status);
            // The open's own search read the root; without cache each search reads it.
            EXPECT_EQ(reads() - before, c.reads + (state ? 1 : 0));
            if (c.status == kStatusDone) {
                EXPECT_EQ(current_key(2), c.key);
            }
        }
    }
}

TEST_F(KeySearchTest, ReadsABranchBlockOnceUntilTheIndexIsOpenedAgain) {
    std::vector<std::string> keys;
    for (int i = 0; i < 400; ++i)
        keys.push_back({char('A' + i / 26 % 26), char('A' + i % 26), 'x'});
    write_data(keys);
    create_index(3, {"--fill", "10"});
    close_all_in_service();
    ASSERT_EQ(open_index().status, kStatusDone);
    ASSERT_EQ(index_block().levels(), 2);
    const auto reads_of = [this](const std::string& key) {
        const uint64_t before = reads();
        EXPECT_EQ(find(key).status, kStatusDone) << key;
        return reads() - before;
    };
    EXPECT_EQ(reads_of("PAx"), 2u);  // a branch block of the lower level, and the leaf
    EXPECT_EQ(reads_of("PBx"), 1u);
    EXPECT_EQ(reads_of("PAx"), 1u);
    ASSERT_EQ(open_index().status, kStatusDone);
    EXPECT_EQ(reads_of("PAx"), 2u);
}

TEST_F(KeySearchTest, WalksAcrossOverflowChains) {
    open_hand_index(hand_index());
    std::vector<std::string> walked;
    while (find_next().status == kStatusDone) walked.push_back(current_key(2));
    EXPECT_EQ(walked, (std::vector<std::string>{"AA", "BA", "BB", "CC"}));
    EXPECT_EQ(data_place(), (Place{1, 20}));  // CC's record, the last one found
}

TEST_F(KeySearchTest, RefusesKeysAndBranchesItCannotSearch) {
    struct Case {
        const char* name;
        std::function<void(HandIndex&)> change;
        uint8_t state;
        Bytes key;
        uint8_t error;
        uint64_t reads;
    };
    // Without cache the root is read at every search; kept in memory, never.
    const Case cases[] = {
        {"key beginning with FFh", nullptr, FCB_NO_CACHE, literal("\xFF" "A"),
         kernel::ERR_KEY_LENGTH, 1},
        {"key beginning with FDh, root kept", nullptr, FCB_RANDOM, literal("\xFD" "A"),
         kernel::ERR_KEY_LENGTH, 0},
        {"empty key", nullptr, FCB_NO_CACHE, literal(""), kernel::ERR_KEY_LENGTH, 1},
        {"branch ends before the key", [](HandIndex& i) { i.at(2, 4) = 0xFD; }, FCB_NO_CACHE,
         literal("CC"), kernel::ERR_INDEX_READ, 1},
        {"child past the file", [](HandIndex& i) { i.put(2, 6, {9, 0}); }, FCB_NO_CACHE,
         literal("CC"), kernel::ERR_INDEX_READ, 2},  // the root, and the read that finds nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandIndex index = hand_index();
        if (c.change) c.change(index);
        open_hand_index(index, c.state);
        const uint64_t before = reads();
        const kernel::ServiceResult r = find(c.key + Bytes{operand::kEnd});
        EXPECT_EQ(r.status, c.error);
        EXPECT_EQ(r.continue_at, kErrorAddress);
        EXPECT_EQ(reads() - before, c.reads);
    }
}

TEST_F(KeySearchTest, HandsTheKeyBackInAVariable) {
    struct Case {
        const char* name;
        uint8_t length;  // of the receiving variable
        uint16_t bias;   // length_bias
        uint8_t stored_length;
        const char* text;
    };
    const Case cases[] = {
        {"shorter than the key", 2, 0, 2, "AB....."},
        {"longer than the key", 6, 0, 3, "ABC...."},
        {"length stored past a bias", 6, 0x10, 3, "ABC...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        descriptor(kKeyVar, 0, kKeyText, c.length);
        put_text(kKeyText, ".......");
        rt().set_data8(uint16_t(kKeyVar + c.bias + 3), c.length);
        rt().set_data16(kernel::cell::kLengthBias, c.bias);
        EXPECT_EQ(find(literal("AB") + variable(kKeyVar) + Bytes{operand::kEnd}).status,
                  kStatusDone);
        EXPECT_EQ(consumed(), 2 + 4 + 3 + 1);
        EXPECT_EQ(text_at(kKeyText, 7), c.text);
        EXPECT_EQ(rt().data8(uint16_t(kKeyVar + c.bias + 3)), c.stored_length);
    }
    rt().set_data16(kernel::cell::kLengthBias, 0);

    // Nothing found: the variable is passed over, untouched.
    descriptor(kKeyVar, 0, kKeyText, 3);
    put_text(kKeyText, "...");
    EXPECT_EQ(find(literal("ABE") + variable(kKeyVar) + Bytes{operand::kEnd}).status,
              kStatusNothing);
    EXPECT_EQ(consumed(), 2 + 5 + 3 + 1);
    EXPECT_EQ(text_at(kKeyText, 3), "...");
}

TEST_F(KeySearchTest, PassesOverAReadPartThatFindsNothing) {
    const Bytes fields = variable(kKeyVar) + Bytes{0x50, 10, 0} + variable(kKeyVar);
    struct Case {
        const char* name;
        Bytes operands;
    };
    const Case cases[] = {
        {"read part", literal("ABE") + read_part(fields + Bytes{operand::kEnd})},
        {"read part ended by 3Ah", literal("ABE") + read_part(fields + Bytes{operand::kLineEnd})},
        {"key variable and read part",
         literal("ABE") + variable(kKeyVar) + read_part(fields + Bytes{operand::kEnd})},
        {"at the end of the index: key variable, then no read part",
         literal("ZZZ") + variable(kKeyVar) + Bytes{operand::kEnd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        descriptor(kKeyVar, 0, kKeyText, 3);
        EXPECT_EQ(find(c.operands).status, kStatusNothing);
        EXPECT_EQ(consumed(), 2 + c.operands.size());
    }
    // The next entry is the one the search stopped at.
    EXPECT_EQ(find(literal("ABE") + read_part(fields + Bytes{operand::kEnd})).status,
              kStatusNothing);
    EXPECT_EQ(find_next().status, kStatusDone);
    EXPECT_EQ(current_key(3), "BBB");
    EXPECT_EQ(data_place(), places_[0]);
}

TEST_F(KeySearchTest, ReadsTheCurrentBlockAgainOnlyWhenItIsNotInTheBuffer) {
    struct Case {
        const char* name;
        uint8_t state;
        std::function<void()> meanwhile;
        uint64_t reads;
    };
    const Case cases[] = {
        {"still in the buffer", 0, nullptr, 0},
        {"no cache", FCB_NO_CACHE, nullptr, 1},
        {"buffer taken by another block",
         0, [this] { fs::BlockBuffer(rt(), fs::area::kIndexBuffer).set_cur_block(9); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        index_block().set_state(uint8_t(FCB_INDEX | FCB_OPEN | c.state));
        ASSERT_EQ(find("AAA").status, kStatusDone);
        if (c.meanwhile) c.meanwhile();
        const uint64_t before = reads();
        EXPECT_EQ(find_next().status, kStatusDone);
        EXPECT_EQ(reads() - before, c.reads);
        EXPECT_EQ(current_key(3), "ABC");
    }
}

}  // namespace
}  // namespace korvante::datafile::testing
