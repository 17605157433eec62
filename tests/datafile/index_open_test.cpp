// OPEN_FILE of an index file: the header into the FileControlBlock, the root kept in
// memory, the position before the first entry, and the files it refuses.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "index_fixture.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;

class IndexOpenTest : public IndexTest {};

TEST_F(IndexOpenTest, TakesTheHeaderAndStandsBeforeTheFirstEntry) {
    const std::vector<Place> places = write_data({"BBB", "AAA", "CCC"});
    create_index(3, {"--data-slot", "5"});
    std::string bytes = read_file(host("INDEX.IDX"));
    bytes[10] = 7;  // the data file's slot as OPEN_FILE takes it
    write_file(host("INDEX.IDX"), bytes);

    const kernel::ServiceResult r = open_index();
    EXPECT_EQ(r.status, kStatusDone);
    FileControlBlock i = index_block();
    EXPECT_TRUE(i.has(FCB_OPEN));
    EXPECT_EQ(i.error_addr(), kErrorAddress);
    EXPECT_EQ(i.header_block(), 1);
    EXPECT_EQ(i.root_block(), 2);
    EXPECT_EQ(i.levels(), 0);
    EXPECT_EQ(i.key_length(), 3);
    EXPECT_EQ(i.entry_length(), 7);
    EXPECT_EQ(i.area_size(), 245);
    EXPECT_EQ(i.data_end(), 1);
    EXPECT_EQ(i.data_slot(), 7);
    EXPECT_EQ(i.free_block(), 3);
    EXPECT_EQ(i.index_block(), 2);
    EXPECT_EQ(i.entry_ptr(), fs::BlockBuffer(rt(), fs::area::kIndexBuffer).data_address());
    EXPECT_EQ(i.entry_pending(), 1);

    // The first entry of the index comes first.
    EXPECT_EQ(find_next().status, kStatusDone);
    EXPECT_EQ(current_key(3), "AAA");
    EXPECT_EQ(data_place(), places[1]);
}

TEST_F(IndexOpenTest, AnIndexThatKeepsItsRootSearchesWithoutReadingIt) {
    std::vector<std::string> keys;
    for (char c = 'A'; c <= 'Z'; ++c) keys.push_back(std::string(3, c));
    write_data(keys);
    create_index(3, {"--fill", "10"});  // three keys a leaf: one branch level
    ASSERT_EQ(open_index(FCB_RANDOM).status, kStatusDone);
    const std::string file = read_file(host("INDEX.IDX"));
    EXPECT_EQ(text_at(kIndexFcb + fcb::root_copy, 250), file.substr(250, 250));
    EXPECT_EQ(index_block().levels(), 1);

    const uint64_t before = reads();
    EXPECT_EQ(find("QQQ").status, kStatusDone);
    EXPECT_EQ(reads() - before, 1u);  // the leaf only
    EXPECT_EQ(current_key(3), "QQQ");
}

TEST_F(IndexOpenTest, RefusesFilesThatAreNoUsableIndex) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;  // of a one-leaf index with 3-byte keys
        uint8_t state;
        std::optional<uint8_t> error;  // none: status 80h
    };
    const Case cases[] = {
        {"missing file", nullptr, 0, std::nullopt},
        {"empty file", [](std::string& f) { f.clear(); }, 0, std::nullopt},
        {"header only, root kept",
         [](std::string& f) {
             f[0] = 1;
             f.resize(250);
         },
         FCB_RANDOM, std::nullopt},
        {"key length 0", [](std::string& f) { f[2] = 0; }, 0, kernel::ERR_INDEX_READ},
        {"entry not key + 4", [](std::string& f) { f[3] = 8; }, 0, kernel::ERR_INDEX_READ},
        {"entry above 128",
         [](std::string& f) {
             f[1] = char(129), f[2] = char(125), f[3] = char(129);
         },
         0, kernel::ERR_INDEX_READ},
        {"area above 247", [](std::string& f) { f[1] = char(252); }, 0, kernel::ERR_INDEX_READ},
        {"area below one entry", [](std::string& f) { f[1] = 6; }, 0, kernel::ERR_INDEX_READ},
        {"area of part entries", [](std::string& f) { f[1] = 20; }, 0, kernel::ERR_INDEX_READ},
        {"root kept, no branch level", [](std::string&) {}, FCB_RANDOM, kernel::ERR_INDEX_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_data({"AAA", "BBB"});
        std::filesystem::remove(host("INDEX.IDX"));
        if (c.change) {
            create_index(3);
            std::string file = read_file(host("INDEX.IDX"));
            c.change(file);
            write_file(host("INDEX.IDX"), file);
        }
        set_register(0, 0);
        const kernel::ServiceResult r = open_index(c.state);
        EXPECT_FALSE(index_block().has(FCB_OPEN));
        if (c.error) {
            EXPECT_EQ(r.status, *c.error);
            EXPECT_EQ(r.continue_at, kErrorAddress);
            EXPECT_EQ(reg(0), *c.error);
            EXPECT_EQ(index_block().error_addr(), 0);  // the block is as it was
        } else {
            EXPECT_EQ(r.status, kStatusNothing);
            EXPECT_FALSE(r.continue_at);
            EXPECT_EQ(index_block().error_addr(), kErrorAddress);
        }
        close_all_in_service();
    }
}

}  // namespace
}  // namespace korvante::datafile::testing
