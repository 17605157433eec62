// Key statements on damaged index files: whatever a file holds, a statement ends, and it
// changes nothing in the data segment but the request, the statement's working copy, the
// index_buffer, entry_work and entry_swap, register 0 and the fields of the two blocks it
// may write (the sanitizer build runs this too).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index_fixture.h"

namespace korvante::datafile::testing {
namespace {

namespace fs = fileservice;

struct Range {
    uint16_t from, to;  // [from, to)
};

class DamagedIndexTest : public IndexTest {
protected:
    // The data segment without the bytes a key statement may change.
    std::vector<uint8_t> untouchable() {
        const Range may_change[] = {
            {fs::area::kFileRequest, uint16_t(fs::area::kFcbWork + fs::area::kFcbWorkSize)},
            {uint16_t(fs::area::kSharedBufferA - 1), uint16_t(fs::area::kSharedBufferA + 256)},
            {uint16_t(fs::area::kIndexBuffer - 1), fs::area::kEnd},
            {kIndexFcb, uint16_t(kIndexFcb + fcb::kIndexWriteBack)},
            {kDataFcb, uint16_t(kDataFcb + fcb::kDataWriteBack)},
            {korvante::testing::kRegisters, uint16_t(korvante::testing::kRegisters + 2)},
        };
        std::vector<uint8_t> bytes(0x10000);
        mem().read_block(kernel::seg::kData, 0, bytes);
        for (const Range& r : may_change) std::fill(&bytes[r.from], &bytes[r.to], 0);
        return bytes;
    }

    void damage(std::string& file, std::mt19937& random) {
        const auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        const uint32_t blocks = uint32_t(file.size() / 250);
        switch (pick(4)) {
            case 0:  // the header, within the limits
                file[0] = char(pick(4));
                file[8] = char(pick(blocks + 3));
                file[9] = 0;
                break;
            case 1:  // link words and child numbers
                for (int i = int(pick(4)) + 1; i > 0; --i) {
                    const uint32_t at = (1 + pick(blocks - 1)) * 250 + (pick(2) ? 248 : pick(240));
                    file[at] = char(pick(blocks + 2));
                    file[at + 1] = char(pick(8) ? 0 : 0xFF);
                }
                break;
            case 2:
                file.resize(250 * (1 + pick(blocks)) + pick(3) * 100);
                break;
            default:
                break;
        }
        const uint8_t special[] = {0x00, 0x01, 0xFA, 0xFD, 0xFE, 0xFF, 'B'};
        for (int i = file.size() > 250 ? int(pick(12)) : 0; i > 0; --i)
            file[250 + pick(uint32_t(file.size()) - 250)] = char(special[pick(7)]);
    }

    void random_statement(std::mt19937& random) {
        const auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        const std::string key = std::string(1, char('A' + pick(3))) + char('A' + pick(3));
        data_block().set_rec_block(uint16_t(pick(3)));
        data_block().set_rec_pos(uint8_t(pick(30)));
        switch (pick(6)) {
            case 0: find(key.substr(0, 1 + pick(2))); break;
            case 1: find_next(); break;
            case 2: key_statement(kernel::ADD_KEY, literal(key)); break;
            case 3: key_statement(kernel::DELETE_KEY, literal(key)); break;
            case 4: key_statement(kernel::DELETE_KEY, {operand::kNone}); break;
            default:  // a FileControlBlock whose index position a module damaged
                index_block().set_entry_ptr(uint16_t(index_block().entry_ptr() + pick(300) - 150));
                find_next();
                break;
        }
    }
};

TEST_F(DamagedIndexTest, StatementsEndAndWriteOnlyWhereTheyMay) {
    std::vector<std::string> keys;
    for (int i = 0; i < 60; ++i) keys.push_back({char('A' + i % 3), char('A' + i / 20)});
    write_data(keys);
    std::mt19937 random(77);
    for (const char* fill : {"20", "100"}) {
        create_index(2, {"--fill", fill});
        const std::string built = read_file(host("INDEX.IDX"));
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE(round);
            std::string file = built;
            damage(file, random);
            write_file(host("INDEX.IDX"), file);
            close_all_in_service();
            if (open_index(random() % 2 ? FCB_RANDOM : 0).status != kStatusDone) continue;
            const std::vector<uint8_t> before = untouchable();
            for (int n = 0; n < 12; ++n) random_statement(random);
            ASSERT_EQ(untouchable(), before);
        }
    }
}

}  // namespace
}  // namespace korvante::datafile::testing
