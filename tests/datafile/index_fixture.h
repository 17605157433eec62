#pragma once
// Key statements run in the frame on an index file that the index tool built in the test
// from a data file of known records, with the index's FileControlBlock and its data
// file's placed in module data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/file_statement.h"
#include "datafile/index_layout.h"
#include "frame_fixture.h"
#include "index_analysis.h"
#include "index_command.h"
#include "index_image.h"
#include "kernel/opcodes.h"

namespace korvante::datafile::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes fcb_operand(uint16_t at) { return {lo(at), hi(at)}; }
inline Bytes literal(const std::string& text) {
    Bytes b(text.size() + 2, operand::kQuote);
    std::copy(text.begin(), text.end(), b.begin() + 1);
    return b;
}
inline Bytes variable(uint16_t descriptor, uint8_t index_register = 0) {
    return {uint8_t(0x40 | index_register), lo(descriptor), hi(descriptor)};
}
// A read part as a module carries it: 3Ah, three bytes passed over, the FCB slot, the
// position byte FFh, then the fields and the end.
inline Bytes read_part(const Bytes& fields_and_end) {
    return Bytes{operand::kLineEnd, 0, 0, 0, 0, 0, operand::kNone} + fields_and_end;
}

// The record of the i-th line of a data file of lines "KEY text": where the tool puts its
// entry.
struct Place {
    uint16_t block;
    uint8_t position;
    bool operator==(const Place&) const = default;
};

inline const FileStatementRow& row_of(uint8_t opcode) { return kFileStatementTable[opcode & 0x0F]; }

class IndexTest : public FrameTest {
protected:
    static constexpr uint16_t kIndexFcb = kFcbA;  // 300 bytes room for a root copy
    static constexpr uint16_t kDataFcb = kFcbB;
    static constexpr uint16_t kErrorAddress = 0x4000;

    // A data file DATA.TXT with one line "KEY text" a key, in this order; returns where each
    // record begins.
    std::vector<Place> write_data(const std::vector<std::string>& keys) {
        std::string text;
        std::vector<Place> places;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            places.push_back({uint16_t(text.size() / 250 + 1), uint8_t(text.size() % 250)});
            text += keys[i] + " record " + std::to_string(i) + "\r\n";
        }
        write_file(host("DATA.TXT"), text + '\x1a');
        return places;
    }
    // korvante-index create DATA.TXT INDEX.IDX --key 1:key_length, with further options.
    void create_index(uint8_t key_length, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"create", host("DATA.TXT").string(),
                                         host("INDEX.IDX").string(), "--key",
                                         "1:" + std::to_string(key_length), "--force"};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_EQ(tool(args), 0) << tool_output;
    }
    int tool(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        const int status = indextool::run_index_tool(args, out, err, indextool::ProgressOutput{});
        tool_output = out.str() + err.str();
        return status;
    }
    indextool::IndexImage index_image() {
        const std::string bytes = read_file(host("INDEX.IDX"));
        return indextool::IndexImage(Bytes(bytes.begin(), bytes.end()));
    }
    indextool::IndexAnalysis analyse() {
        return indextool::analyse_index(index_image(), indextool::ProgressOutput{});
    }
    // The faults the index tool finds in the index file, one a line ("" when it is clean).
    std::string faults() {
        std::string text;
        for (const std::string& f : analyse().faults) text += f + "\n";
        return text;
    }
    // The entries in use, in key order, as the index tool walks the file.
    struct Entry {
        std::string key;
        Place place;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries_in_use() {
        const indextool::IndexImage image = index_image();
        const indextool::IndexAnalysis a = indextool::analyse_index(image, {});
        std::vector<Entry> entries;
        for (const indextool::EntryRef& ref : a.walk) {
            const LeafEntry e(image.view(ref.block), ref.offset, a.key_length);
            if (e.deleted()) continue;
            const auto key = indextool::entry_key(image, ref, a.key_length);
            entries.push_back({std::string(key.begin(), key.end()), {e.block(), e.position()}});
        }
        return entries;
    }

    // The blocks of the index and of its data file, as OPEN_FILE finds them; the data
    // file open at its first record.
    void place_blocks(uint8_t index_state = 0) {
        data_file(kDataFcb, "DATA.TXT");
        open_in_service("DATA.TXT");
        FileControlBlock i = fcb(kIndexFcb);
        mem().fill(kernel::seg::kData, kIndexFcb, 0x12E, 0x00);
        put_text(kIndexFcb, field_of("INDEX.IDX"));
        i.set_state(uint8_t(FCB_INDEX | index_state));
        i.set_link(kDataFcb);
    }
    kernel::ServiceResult open_index(uint8_t index_state = 0) {
        place_blocks(index_state);
        return run(kernel::OPEN_FILE, row_of(kernel::OPEN_FILE),
                   fcb_operand(kIndexFcb) + fcb_operand(kErrorAddress));
    }

    // A key statement on the index, with the operands after its FCB operand.
    kernel::ServiceResult key_statement(uint8_t opcode, const Bytes& operands) {
        return run(opcode, row_of(opcode), fcb_operand(kIndexFcb) + operands);
    }
    kernel::ServiceResult find(const Bytes& operands) {
        return key_statement(kernel::FIND_KEY, operands);
    }
    kernel::ServiceResult find(const std::string& key) {
        return find(literal(key) + Bytes{operand::kEnd});
    }
    kernel::ServiceResult find_next() { return find(Bytes{operand::kNone, operand::kEnd}); }
    // ADD_KEY or DELETE_KEY of `key` for the record at `place` of the data file.
    kernel::ServiceResult change_key(uint8_t opcode, const std::string& key, Place place) {
        FileControlBlock d = fcb(kDataFcb);
        d.set_rec_block(place.block);
        d.set_rec_pos(place.position);
        return key_statement(opcode, literal(key));
    }

    FileControlBlock index_block() { return fcb(kIndexFcb); }
    FileControlBlock data_block() { return fcb(kDataFcb); }
    // Where the data file stands: the record FIND_KEY named last.
    Place data_place() { return {data_block().rec_block(), data_block().rec_pos()}; }
    // The key of the current entry, as FIND_KEY left it.
    std::string current_key(uint8_t length) {
        return text_at(index_block().entry_ptr(), length);
    }

    std::string tool_output;
};

}  // namespace korvante::datafile::testing
