// Long random runs of ADD_KEY, DELETE_KEY and FIND_KEY against an ordered multimap of the
// same keys: every statement's outcome matches the model, and after every hundred the
// index tool finds the file clean and its entries in use are the model's, in its order.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>

#include "index_fixture.h"

namespace korvante::datafile::testing {
namespace {

struct RunShape {
    const char* name;
    int records;           // in the data file the index is created from
    uint8_t key_length;
    const char* alphabet;  // of the keys' first bytes
    uint8_t random_bytes;  // how many of a key's bytes are random; the rest are 'x'
    int fill;              // percent
    uint8_t state;         // FCB_RANDOM: the root kept in memory
    int statements;
};

class KeyModelTest : public IndexTest {
protected:
    using Model = std::multimap<std::string, Place>;

    std::string random_key(const RunShape& s) {
        std::string key(s.key_length, 'x');
        const std::string alphabet = s.alphabet;
        for (uint8_t i = 0; i < s.random_bytes; ++i)
            key[i] = alphabet[random_() % alphabet.size()];
        return key;
    }
    Place new_place() {
        const uint32_t n = next_place_++;
        return {uint16_t(100 + n / 250), uint8_t(n % 250)};
    }
    std::vector<Entry> model_entries() const {
        std::vector<Entry> entries;
        for (const auto& [key, place] : model_) entries.push_back({key, place});
        return entries;
    }

    // FIND_KEY of a key or a prefix of it, then a few FIND_KEY with FFh.
    void find_and_walk(const RunShape& s) {
        current_.reset();
        std::string key = random_key(s);
        key.resize(1 + random_() % s.key_length);
        auto it = model_.lower_bound(key);
        const bool equal = it != model_.end() && it->first.compare(0, key.size(), key) == 0;
        ASSERT_EQ(find(key).status, equal ? kStatusDone : kStatusNothing) << key;
        if (equal) {
            ASSERT_EQ(data_place(), it->second) << key;
            current_ = it;
            ++it;
        }
        for (int n = int(random_() % 4); n > 0; --n) {
            const kernel::ServiceResult r = find_next();
            if (it == model_.end()) {
                ASSERT_EQ(r.status, kStatusNothing);
                ASSERT_TRUE(data_block().has(FCB_AT_END));
                current_.reset();
                break;
            }
            ASSERT_EQ(r.status, kStatusDone);
            ASSERT_EQ(current_key(s.key_length), it->first);
            ASSERT_EQ(data_place(), it->second);
            current_ = it++;
        }
    }

    void run_statements(const RunShape& s) {
        std::vector<std::string> keys;
        for (int i = 0; i < s.records; ++i) keys.push_back(random_key(s));
        const std::vector<Place> places = write_data(keys);
        for (std::size_t i = 0; i < keys.size(); ++i) model_.emplace(keys[i], places[i]);
        create_index(s.key_length, {"--fill", std::to_string(s.fill)});
        ASSERT_EQ(open_index(s.state).status, kStatusDone);

        for (int n = 1; n <= s.statements; ++n) {
            const auto what = random_() % 100;
            if (what < 40) {
                const std::string key = random_key(s);
                const Place place = new_place();
                ASSERT_EQ(change_key(kernel::ADD_KEY, key, place).status, kStatusDone) << key;
                model_.emplace(key, place);
                current_.reset();
            } else if (what < 60 && !model_.empty()) {
                auto it = std::next(model_.begin(), long(random_() % model_.size()));
                ASSERT_EQ(change_key(kernel::DELETE_KEY, it->first, it->second).status, kStatusDone)
                    << it->first;
                model_.erase(it);
                current_.reset();
            } else if (what < 65) {
                // A key for a record it does not name.
                ASSERT_EQ(change_key(kernel::DELETE_KEY, random_key(s), new_place()).status,
                          kStatusNothing);
            } else if (what < 70 && current_) {
                ASSERT_EQ(key_statement(kernel::DELETE_KEY, {operand::kNone}).status, kStatusDone);
                model_.erase(*current_);
                current_.reset();
            } else {
                find_and_walk(s);
                if (HasFatalFailure()) return;
            }
            if (n % 100 == 0 || n == s.statements) {
                ASSERT_EQ(faults(), "") << "after statement " << n;
                ASSERT_EQ(entries_in_use(), model_entries()) << "after statement " << n;
            }
        }
    }

    std::mt19937 random_{20240611};
    Model model_;
    std::optional<Model::iterator> current_;  // the entry FIND_KEY delivered last
    uint32_t next_place_ = 0;
};

TEST_F(KeyModelTest, RandomKeyStatementsAgreeWithAnOrderedMultimap) {
    const RunShape shapes[] = {
        {"one branch level, many equal keys", 300, 3, "ABCD", 3, 50, 0, 4000},
        {"root kept in memory", 300, 2, "ABCDEFGH", 2, 30, FCB_RANDOM, 3000},
        {"two branch levels", 3000, 4, "ABCDEFGHIJKLMNOP", 4, 10, FCB_RANDOM, 3000},
        {"no branch level: one leaf and its overflow chain", 10, 5, "ABC", 2, 80, 0, 1500},
        {"no branch level: long keys along many leaf blocks", 12, 123, "ABCDEF", 2, 80, 0, 600},
        // Keys that share their first eight bytes and differ after them, in bytes above 7Fh
        // as well as below.
        {"ten-byte keys of two letters", 2000, 10, "A\xC1", 10, 40, 0, 2000},
        {"seventeen-byte keys of two letters", 600, 17, "\x80" "B", 17, 40, FCB_RANDOM, 1500},
    };
    for (const RunShape& s : shapes) {
        SCOPED_TRACE(s.name);
        close_all_in_service();
        model_.clear();
        current_.reset();
        run_statements(s);
        if (HasFatalFailure()) return;
        EXPECT_EQ(tool({"check", host("INDEX.IDX").string()}), 0) << tool_output;
    }
}

TEST_F(KeyModelTest, TheCheckFindsOneDamagedByteInALeafTheRunLeft) {
    const RunShape shape{"", 200, 3, "ABC", 3, 60, 0, 1000};
    run_statements(shape);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(tool({"check", host("INDEX.IDX").string()}), 0) << tool_output;
    const indextool::IndexAnalysis a = analyse();
    // A leaf block with an entry in use, a free slot and fill.
    uint16_t leaf = 0;
    for (uint16_t b = 1; b < a.blocks.size() && !leaf; ++b) {
        const std::string block = read_file(host("INDEX.IDX")).substr((b - 1) * 250u, 250);
        if (a.blocks[b].role == indextool::BlockRole::Leaf && uint8_t(block[0]) < 0xFD &&
            uint8_t(block[a.area_size - a.entry_length]) == index_byte::kFree)
            leaf = b;
    }
    ASSERT_NE(leaf, 0);
    const std::string before = read_file(host("INDEX.IDX"));
    struct Case {
        const char* name;
        uint16_t byte;
        uint8_t value;
        const char* report;
    };
    const Case cases[] = {
        {"a fill byte", 246, 0x00, "00h after the entry area"},
        {"a free slot", uint16_t(a.area_size - 2), 0x41, "a free slot holds 41h"},
        {"the area end mark", a.area_size, 0xFE, "the area end mark (FDh) is missing"},
        {"a key byte", 0, 0xFC, "is below the key before it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = before;
        damaged[(leaf - 1) * 250u + c.byte] = char(c.value);
        write_file(host("INDEX.IDX"), damaged);
        EXPECT_EQ(tool({"check", host("INDEX.IDX").string()}), 1) << tool_output;
        EXPECT_NE(tool_output.find("block " + std::to_string(leaf) + " (leaf)"), std::string::npos)
            << tool_output;
        EXPECT_NE(tool_output.find(c.report), std::string::npos) << tool_output;
    }
}

}  // namespace
}  // namespace korvante::datafile::testing
