#pragma once
// Statements run in the file statement frame with their operand bytes placed in the code
// segment, on FileControlBlocks prepared in module data and files in the application
// directory.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "datafile/block_buffers.h"
#include "datafile/file_control_block.h"
#include "datafile/file_statement.h"
#include "kernel/errors.h"
#include "support/file_fixture.h"

namespace korvante::datafile::testing {

using korvante::testing::field_of;
using korvante::testing::lettered_blocks;
using korvante::testing::read_file;
using korvante::testing::write_file;

// Places for FileControlBlocks in module data (room for an own buffer each).
inline constexpr uint16_t kFcbA = 0x2000, kFcbB = 0x2200, kFcbC = 0x2400;
inline constexpr uint8_t lo(uint16_t w) { return uint8_t(w); }
inline constexpr uint8_t hi(uint16_t w) { return uint8_t(w >> 8); }

class FrameTest : public korvante::testing::FileTest {
protected:
    explicit FrameTest(std::optional<uint64_t> free_space_cap = std::nullopt)
        : FileTest(free_space_cap) {
        write_file_buffers_image(mem());
    }

    FileControlBlock fcb(uint16_t at) { return {rt(), at}; }
    DatafileState& frame() { return datafile_state(rt()); }

    // A data file's block as OPEN_FILE leaves it: open, at position 0 of block 1, kind D.
    FileControlBlock data_file(uint16_t at, std::string_view dotted, uint8_t state = FCB_OPEN,
                               uint8_t slot = 0) {
        FileControlBlock b = fcb(at);
        mem().fill(kernel::seg::kData, at, 0x12E, 0x00);
        put_text(at, field_of(dotted));
        b.set_kind('D');
        b.set_path_slot(slot);
        b.set_state(state);
        b.set_first_block(1);
        b.set_rec_block(1);
        b.set_cur_block(1);
        b.set_next_block(2);
        b.set_prev_block(fileservice::kNoBlock);
        return b;
    }
    // The file opened in the file service, as OPEN_FILE would have done.
    void open_in_service(std::string_view dotted, uint8_t slot = 0) {
        const uint16_t buffer = req().buffer();
        use_buffer(fileservice::area::kIndexBuffer);
        ASSERT_EQ(open(field_of(dotted), slot), 0x00);
        use_buffer(buffer);
        fileservice::BlockBuffer(rt(), fileservice::area::kIndexBuffer).mark_empty();
    }

    void close_all_in_service() {
        req().set_command(fileservice::FCMD_CLOSE_ALL);
        ASSERT_EQ(fileservice::file_service(rt(), fileservice::area::kFileRequest), 0x00);
    }

    // Runs `row` in the frame as `opcode` with the operand bytes given.
    kernel::ServiceResult run(uint8_t opcode, const FileStatementRow& row,
                              std::span<const uint8_t> operands) {
        mem().write_block(kernel::seg::kCode, korvante::testing::kCallAt, operands);
        stream_.emplace(mem(), korvante::testing::kCallAt);
        rt().gate.current_opcode = opcode;
        return run_file_statement(*stream_, rt(), opcode, row);
    }
    kernel::ServiceResult run(uint8_t opcode, const FileStatementRow& row,
                              std::initializer_list<uint8_t> operands) {
        return run(opcode, row, std::span<const uint8_t>(operands.begin(), operands.size()));
    }
    // The error the statement raises past the frame, or none.
    std::optional<uint8_t> error_of(uint8_t opcode, const FileStatementRow& row,
                                    std::span<const uint8_t> operands) {
        try {
            run(opcode, row, operands);
        } catch (const kernel::RuntimeError& e) {
            return e.code;
        }
        return std::nullopt;
    }
    std::optional<uint8_t> error_of(uint8_t opcode, const FileStatementRow& row,
                                    std::initializer_list<uint8_t> operands) {
        return error_of(opcode, row, std::span<const uint8_t>(operands.begin(), operands.size()));
    }
    uint16_t consumed() const { return uint16_t(stream_->cursor() - korvante::testing::kCallAt); }
    uint64_t reads() { return transfers().reads; }
    uint64_t writes() { return transfers().writes; }

private:
    std::optional<kernel::OperandStream> stream_;
};

}  // namespace korvante::datafile::testing
