// ADD_KEY and DELETE_KEY: where an entry goes and what it displaces, overflow blocks and
// the new free block, which entry a delete marks, and the keys and files they refuse.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "index_fixture.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;

constexpr Place kNew{9, 99};  // the record a test adds a key for

class KeyUpdateTest : public IndexTest {
protected:
    // An index of these keys (key length 3), opened.
    void index_of(const std::vector<std::string>& keys,
                  const std::vector<std::string>& options = {}) {
        places_ = write_data(keys);
        create_index(3, options);
        ASSERT_EQ(open_index().status, kStatusDone);
    }
    kernel::ServiceResult add(const std::string& key, Place place = kNew) {
        return change_key(kernel::ADD_KEY, key, place);
    }
    kernel::ServiceResult remove(const std::string& key, Place place) {
        return change_key(kernel::DELETE_KEY, key, place);
    }
    std::vector<std::string> keys_in_use() {
        std::vector<std::string> keys;
        for (const Entry& e : entries_in_use()) keys.push_back(e.key);
        return keys;
    }
    uint16_t file_blocks() { return uint16_t(read_file(host("INDEX.IDX")).size() / 250); }
    std::string block_of_file(uint16_t n) {
        return read_file(host("INDEX.IDX")).substr((n - 1) * 250u, 250);
    }

    std::vector<Place> places_;
};

TEST_F(KeyUpdateTest, AddsAfterEqualKeysShiftingIntoTheFirstFreeSlot) {
    index_of({"AAA", "BBB", "BBB", "BBB", "CCC"});
    const uint64_t writes_before = writes();
    EXPECT_EQ(add("BBB").status, kStatusDone);
    EXPECT_EQ(writes() - writes_before, 1u);
    const std::vector<Entry> entries = entries_in_use();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[4], (Entry{"BBB", kNew}));  // after the three equal keys
    EXPECT_EQ(entries[5].key, "CCC");
    // The leaf: the greater entries one slot on, the end entry in the first free slot.
    const std::string leaf = block_of_file(2);
    EXPECT_EQ(leaf.substr(5 * 7, 3), "CCC");
    EXPECT_EQ(leaf.substr(6 * 7, 7), std::string(7, '\xFF'));
    EXPECT_EQ(leaf.substr(7 * 7, 7), std::string(7, '\xFE'));
    EXPECT_EQ(faults(), "");
}

TEST_F(KeyUpdateTest, AShiftStopsAtADeletedEntryAndTakesItsPlace) {
    index_of({"AAA", "CCC", "EEE"});
    ASSERT_EQ(remove("CCC", places_[1]).status, kStatusDone);
    EXPECT_EQ(add("BBB").status, kStatusDone);
    EXPECT_EQ(keys_in_use(), (std::vector<std::string>{"AAA", "BBB", "EEE"}));
    const std::string leaf = block_of_file(2);
    EXPECT_EQ(leaf.substr(7, 3), "BBB");
    EXPECT_EQ(leaf.substr(14, 3), "EEE");                          // not moved
    EXPECT_EQ(leaf.substr(21, 7), std::string(7, '\xFF'));         // nor the end entry
    EXPECT_EQ(analyse().deleted, 0u);
    EXPECT_EQ(faults(), "");
}

TEST_F(KeyUpdateTest, AFullLeafGoesOnInTheFreeBlockAndANewOneFollows) {
    std::vector<std::string> keys;
    for (int i = 0; i < 34; ++i) keys.push_back({char('B' + i / 26), char('A' + i % 26), 'X'});
    index_of(keys, {"--fill", "100"});  // 34 keys and the end entry fill the one leaf
    ASSERT_EQ(file_blocks(), 3);
    ASSERT_EQ(index_block().free_block(), 3);

    EXPECT_EQ(add("BAA").status, kStatusDone);  // falls inside the leaf
    EXPECT_EQ(file_blocks(), 4);
    const std::string leaf = block_of_file(2), overflow = block_of_file(3), free = block_of_file(4);
    EXPECT_EQ(uint8_t(leaf[248]) | uint8_t(leaf[249]) << 8, 3);  // the link word
    EXPECT_EQ(overflow.substr(0, 7), std::string(7, '\xFF'));      // the entry pushed out
    EXPECT_EQ(overflow.substr(7, 238), std::string(238, '\xFE'));
    EXPECT_EQ(uint8_t(overflow[245]), index_byte::kAreaEnd);
    EXPECT_EQ(uint8_t(free[0]), index_byte::kFree);
    EXPECT_EQ(free.substr(1), std::string(249, '\0'));
    EXPECT_EQ(uint8_t(block_of_file(1)[8]), 4);  // IndexHeader bytes 8-9
    EXPECT_EQ(index_block().free_block(), 4);    // and the FileControlBlock's copy
    EXPECT_EQ(faults(), "");
    EXPECT_EQ(keys_in_use().size(), 35u);

    // The next key into the full leaf pushes its greatest key into the overflow block.
    EXPECT_EQ(add("BAB").status, kStatusDone);
    EXPECT_EQ(file_blocks(), 4);
    EXPECT_EQ(block_of_file(3).substr(0, 3), "CHX");
    EXPECT_EQ(faults(), "");
    EXPECT_EQ(find("CHX").status, kStatusDone);
}

TEST_F(KeyUpdateTest, DeletesTheEntryOfTheDataFilesRecord) {
    index_of({"AAA", "BBB", "BBB", "CCC"});
    struct Case {
        const char* name;
        std::string key;
        int record;  // D stands at this record of the data file
        uint8_t status;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"key of another record only", "AAA", 1, kStatusNothing, {"AAA", "BBB", "BBB", "CCC"}},
        {"key not in the index", "ABC", 0, kStatusNothing, {"AAA", "BBB", "BBB", "CCC"}},
        {"the second of two equal keys", "BBB", 2, kStatusDone, {"AAA", "BBB", "CCC"}},
        {"the same again", "BBB", 2, kStatusNothing, {"AAA", "BBB", "CCC"}},
        {"the first", "AAA", 0, kStatusDone, {"BBB", "CCC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t writes_before = writes();
        EXPECT_EQ(remove(c.key, places_[std::size_t(c.record)]).status, c.status);
        EXPECT_EQ(writes() - writes_before, c.status == kStatusDone ? 1u : 0u);
        EXPECT_EQ(keys_in_use(), c.left);
    }
    EXPECT_EQ(entries_in_use()[0], (Entry{"BBB", places_[1]}));
    EXPECT_EQ(faults(), "");
}

TEST_F(KeyUpdateTest, DeletesTheCurrentEntry) {
    index_of({"AAA", "BBB", "CCC"});
    struct Case {
        const char* name;
        Bytes find;  // the FIND_KEY before, or none
        uint8_t status;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"right after the open: the first entry", {}, kStatusDone, {"BBB", "CCC"}},
        {"the entry found", literal("CCC") + Bytes{operand::kEnd}, kStatusDone, {"BBB"}},
        {"after a search that found nothing: the entry it stopped at",
         literal("BBA") + Bytes{operand::kEnd}, kStatusDone, {}},
        {"the end of the index", Bytes{operand::kNone, operand::kEnd}, kStatusNothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.find.empty()) find(c.find);
        const uint64_t writes_before = writes();
        EXPECT_EQ(key_statement(kernel::DELETE_KEY, {operand::kNone}).status, c.status);
        EXPECT_EQ(consumed(), 3);
        EXPECT_EQ(writes() - writes_before, c.status == kStatusDone ? 1u : 0u);
        EXPECT_EQ(keys_in_use(), c.left);
    }
    EXPECT_EQ(faults(), "");
}

TEST_F(KeyUpdateTest, EqualKeysRunningIntoTheNextLeafAreFoundAndDeleted) {
    // Three entries a leaf: AAA BBB BBB | BBB CCC end; the branch entry of the first leaf
    // is BBB, so a search for BBB begins in the first leaf.
    index_of({"AAA", "BBB", "BBB", "BBB", "CCC"}, {"--fill", "10"});
    ASSERT_EQ(index_block().levels(), 1);
    ASSERT_EQ(remove("BBB", places_[1]).status, kStatusDone);
    ASSERT_EQ(remove("BBB", places_[2]).status, kStatusDone);
    // Every entry of the key in the first leaf is deleted: the one in use comes next.
    EXPECT_EQ(find("BBB").status, kStatusDone);
    EXPECT_EQ(data_place(), places_[3]);
    EXPECT_EQ(faults(), "");
    // And the entry of a record in the next leaf is found to delete.
    EXPECT_EQ(remove("BBB", places_[3]).status, kStatusDone);
    EXPECT_EQ(find("BBB").status, kStatusNothing);
    EXPECT_EQ(keys_in_use(), (std::vector<std::string>{"AAA", "CCC"}));
    EXPECT_EQ(faults(), "");
}

TEST_F(KeyUpdateTest, RefusesWhatItCannotEnterAndWritesNothing) {
    struct Case {
        const char* name;
        uint8_t opcode;
        Bytes key;
        std::function<void()> before;
        uint8_t error;
    };
    const Case cases[] = {
        {"add: key too short", kernel::ADD_KEY, literal("AB"), nullptr, kernel::ERR_KEY_LENGTH},
        {"add: key too long", kernel::ADD_KEY, literal("ABCD"), nullptr, kernel::ERR_KEY_LENGTH},
        {"delete: key too short", kernel::DELETE_KEY, literal("AB"), nullptr,
         kernel::ERR_KEY_LENGTH},
        {"add: key beginning with FEh", kernel::ADD_KEY, literal("\xFE" "AB"), nullptr,
         kernel::ERR_KEY_LENGTH},
        {"add: no key", kernel::ADD_KEY, {operand::kNone}, nullptr, kernel::ERR_BAD_ITEM},
        {"add: data file not open", kernel::ADD_KEY, literal("ABC"),
         [this] { data_block().clear_flags(FCB_OPEN); }, kernel::ERR_FILE_NOT_OPEN},
        {"delete: data file not open", kernel::DELETE_KEY, literal("ABC"),
         [this] { data_block().clear_flags(FCB_OPEN); }, kernel::ERR_FILE_NOT_OPEN},
        {"add: header changed outside the limits", kernel::ADD_KEY, literal("ABC"),
         [this] {
             // Written through another handle of this session: a file the session holds
             // alone changes only through it.
             const auto h = rt().dos.open_file("INDEX.IDX", 2);
             ASSERT_TRUE(h.ok());
             const uint8_t damaged = 9;
             ASSERT_TRUE(rt().dos.seek_handle(h.value, 0, 3).ok());
             ASSERT_EQ(rt().dos.write_bytes(h.value, {&damaged, 1}).value, 1);
             ASSERT_EQ(rt().dos.close_handle(h.value), 0);
         },
         kernel::ERR_INDEX_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close_all_in_service();
        index_of({"AAA", "BBB"});
        if (c.before) c.before();
        const std::string file = read_file(host("INDEX.IDX"));
        const uint64_t writes_before = writes();
        const kernel::ServiceResult r = key_statement(c.opcode, c.key);
        EXPECT_EQ(r.status, c.error);
        EXPECT_EQ(r.continue_at, kErrorAddress);
        EXPECT_EQ(writes(), writes_before);
        EXPECT_EQ(read_file(host("INDEX.IDX")), file);
    }
}

}  // namespace
}  // namespace korvante::datafile::testing
