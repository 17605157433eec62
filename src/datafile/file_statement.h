#pragma once
// The file statement frame: opcodes F0h-FFh run inside it. The frame looks the statement
// up in the FileStatementTable, reads the FileControlBlock operand, copies the block into
// fcb_work and the request, checks the file's state and runs the statement's handler. It
// owns the three ways a statement ends: finish (fcb_work written back, stmt_status
// returned), the same with status 80h, and an error, which goes to the file's own error
// address or to raise_error with the block left as it was.
//
// A handler reads its operands through the statement, works on fcb_work and the buffer
// the request names, and returns st.finish(). Errors are raised (st.fail, or raise_error
// anywhere below); a helper deep inside that must end the statement with a status calls
// st.end_with().

#include <array>
#include <cstdint>

#include "datafile/datafile_state.h"
#include "datafile/file_control_block.h"
#include "fileservice/block_buffer.h"
#include "fileservice/file_request.h"
#include "fileservice/file_service.h"
#include "kernel/operand_stream.h"
#include "kernel/runtime.h"
#include "kernel/service.h"
#include "values/operand_resolver.h"

namespace korvante::datafile {

// Statement flags (stmt_flags).
inline constexpr uint8_t SF_INDEX = 0x01;
inline constexpr uint8_t SF_ANY_KIND = 0x02;
inline constexpr uint8_t SF_INDEX_BUFFER = 0x04;
inline constexpr uint8_t SF_MUST_BE_OPEN = 0x08;
// Both kind bits: the statement has no FileControlBlock operand (the module statements).
inline constexpr uint8_t kNoFileOperand = SF_INDEX | SF_ANY_KIND;

// stmt_status.
inline constexpr uint8_t kStatusDone = 0x00;
inline constexpr uint8_t kStatusNothing = 0x80;  // not found, nothing done
inline constexpr uint8_t kStatusEndOfFile = 0xFF;

// The operand forms the data-file statements share.
namespace operand {
inline constexpr uint8_t kQuote = 0x22;    // a literal up to the next 22h
inline constexpr uint8_t kEnd = 0x2F;      // "/"
inline constexpr uint8_t kLineEnd = 0x3A;  // ":"
inline constexpr uint8_t kNone = 0xFF;     // in place of an optional operand
inline bool is_variable(uint8_t b) { return (b & 0xF0) == 0x40; }
inline bool is_count(uint8_t b) { return (b & 0xF0) == 0x50; }
}  // namespace operand

class FileStatement;
using FileStatementHandler = kernel::ServiceResult (*)(FileStatement& st);

struct FileStatementRow {
    FileStatementHandler handler;
    uint8_t command;  // stored into req_command before the handler runs
    uint8_t flags;    // stmt_flags
};

// Ends the statement from inside a helper with the given status; the frame finishes it.
struct StatementEnd {
    uint8_t status;
};

class FileStatement {
public:
    FileStatement(kernel::OperandStream& operands, kernel::Runtime& runtime)
        : rt(runtime), state(datafile_state(runtime)), operands_(operands) {}

    kernel::Runtime& rt;
    DatafileState& state;

    // Operands, one byte (or word) at a time, in the statement's order.
    uint8_t fetch_operand() { return operands_.byte(); }
    uint16_t fetch_word() { return operands_.word(); }
    uint16_t operand_position() const { return operands_.cursor(); }
    // A count operand (50h-5Fh, already read): its word plus the register its low nibble
    // names (0 = none), 16-bit.
    uint16_t count_operand(uint8_t marker);
    // A variable operand (40h-4Fh, already read): its descriptor resolved, and noted in
    // last_descriptor. The written form lets a screen variable mark the screen changed.
    values::ResolvedOperand variable_operand(uint8_t marker);
    values::ResolvedOperand written_variable_operand(uint8_t marker);
    // Passes over a literal whose opening 22h has been read, up to its closing 22h.
    void skip_literal();

    uint8_t index() const { return state.stmt_index; }
    bool is(uint8_t opcode) const { return index() == (opcode & 0x0F); }
    bool has_file_operand() const { return (state.stmt_flags & kNoFileOperand) != kNoFileOperand; }

    FileControlBlock work() { return {rt, fileservice::area::kFcbWork}; }
    FileControlBlock block() { return {rt, state.fcb_address}; }
    fileservice::FileRequest request() { return {rt, fileservice::area::kFileRequest}; }
    // The buffer the request names.
    fileservice::BlockBuffer buffer() { return {rt, request().buffer()}; }
    // Makes the request name the buffer at `address` (req_buffer and req_buffer_end).
    void use_buffer(uint16_t address);
    // `count` bytes from `offset` of the data segment as one run of host memory, or null
    // where they would wrap round the end of the segment: for loops over a block's or a
    // variable's bytes.
    uint8_t* data_run(uint16_t offset, uint16_t count) {
        return rt.memory.contiguous(kernel::seg::kData, offset, count);
    }

    // Sends the request as it stands to the file service, with no shared-file rules.
    uint8_t send_request(fileservice::AfterFullDisk after_full_disk =
                             fileservice::AfterFullDisk::EndTextCleanly);

    uint8_t status() const { return state.stmt_status; }
    void set_status(uint8_t status) { state.stmt_status = status; }

    // Writes fcb_work back into the FileControlBlock: 45 bytes, 50 for an index file.
    void write_back();
    kernel::ServiceResult finish();
    kernel::ServiceResult finish(uint8_t status) {
        set_status(status);
        return finish();
    }
    [[noreturn]] void end_with(uint8_t status) { throw StatementEnd{status}; }
    [[noreturn]] void fail(uint8_t code);
    // A read of an index block failed with this request result: error 48h, which
    // OPEN_FILE turns into status 80h when the result is 83h (the file has no such block).
    [[noreturn]] void fail_index_read(uint8_t result);

    // Continues the statement as another file opcode, from the table look-up on, with
    // the operand position where it is; stmt_status stays.
    kernel::ServiceResult redispatch(uint8_t opcode);

    // Frame entry from step 2 on: the row's command, flags and buffer, the FCB operand
    // and the checks, then the handler.
    kernel::ServiceResult enter(uint8_t opcode, const FileStatementRow& row);

private:
    kernel::OperandStream& operands_;
};

// The sixteen rows, indexed by the low nibble of the opcode.
extern const std::array<FileStatementRow, 16> kFileStatementTable;

// The service of F0h-FFh.
kernel::ServiceResult file_statement_frame(kernel::OperandStream& operands, kernel::Runtime& rt);

// Runs `row` in the frame as the statement `opcode`: the frame's own entry, and the way a
// test runs a statement of its own.
kernel::ServiceResult run_file_statement(kernel::OperandStream& operands, kernel::Runtime& rt,
                                         uint8_t opcode, const FileStatementRow& row);

}  // namespace korvante::datafile
