#pragma once
// Taking the characters of a record from the file's block, for the statements that read
// fields: TABs stand for blanks up to the next multiple of 8, CR is dropped, a line feed
// or the end mark ends the field early, and the reading moves on from block to block.

#include <cstdint>
#include <optional>

#include "datafile/file_statement.h"

namespace korvante::datafile {

inline constexpr uint8_t kCarriageReturn = 0x0D;
inline constexpr uint8_t kLineFeed = 0x0A;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kEndMark = 0x1A;
inline constexpr uint8_t kTabColumns = 8;

// The next byte of the file's text at fcb_pos (a blank while fcb_blanks owes some), CR
// passed over; none at the end of the block. Where a text file's bytes end early in its
// last block, the end mark.
std::optional<uint8_t> next_char(FileStatement& st);

// Which operand forms may still follow when a field ends early: those of READ_RECORD, or
// those of LOCK_CONTROL, which adds its quoted literals.
enum class RemainingOperands : uint8_t { RecordFields, LockLiterals };

// A field ended before it was full: the record is over, and the rest of the operand list
// is passed over up to its 2Fh or 3Ah (variables get length 0).
void pass_over_remaining(FileStatement& st, RemainingOperands remaining);
// The same, then the statement finishes with stmt_status 00h at a line end or the end of
// a random block, FFh at the end mark or the file's end.
[[noreturn]] void early_end(FileStatement& st, uint8_t status, RemainingOperands remaining);

// The next character for a field, or, where the field ends, none and the status the
// statement ends with; error 50h for a TAB in a file with FCB_NO_TABS.
struct FieldChar {
    std::optional<uint8_t> c;
    uint8_t end_status = 0;
};
FieldChar next_field_char(FileStatement& st);
// The next character for a field. Ends the statement through early_end where the field
// ends.
uint8_t get_field_char(FileStatement& st, RemainingOperands remaining);

// A count operand's column: the characters up to it are taken and dropped, each counted;
// error 46h when the record has already passed it.
void skip_to_column(FileStatement& st, uint16_t column, RemainingOperands remaining);

}  // namespace korvante::datafile
