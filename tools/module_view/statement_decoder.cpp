#include "module_view/statement_decoder.h"

#include <cstdio>

#include "kernel/opcodes.h"
#include "screen/display_items.h"

namespace korvante::inspect {

namespace {

constexpr uint8_t kInt = 0xCD, kServiceVector = 0x64;
constexpr uint8_t kQuote = 0x22, kColon = 0x3A, kSlash = 0x2F, kNone = 0xFF;

// The operand grammar of every opcode: what follows the opcode byte, group by group.
enum class Operands : uint8_t {
    Undefined,        // no such statement: refused before any operand is read
    Value,            // 00h-7Fh: operand byte, descriptor, descriptor or literal
    ValueUndefined,   // an opcode of 00h-7Fh with no statement: refused after its operands
    ListSearch,       // the value operands and a register byte
    JumpTable,        // register/count byte, then the table of code offsets
    RegisterArith,    // d/s byte, literal word when s is 0Fh
    RegisterArithUndefined,
    RegisterVariable, // d/index byte, descriptor
    Length,           // descriptor, register byte, literal byte when it is 0Fh
    None,
    Seconds,          // one byte
    TwoAddresses,     // two data addresses
    ErrorTrap,
    Exit,
    ScreenDefine,     // address word, rows byte
    ScrollRow,        // row byte or F0h + register
    DisplayItems,     // DISPLAY and INPUT
    PollItems,
    PrintItems,
    FileAndErrorAddress,
    FileOnly,
    ReadRecord,       // position, fields, end
    WriteRecord,      // position, items, end
    EndFile,          // position
    ModuleName,
    LockControl,
    FindKey,
    AppendRecord,
    AddKey,
    DeleteKey,
    MarkRecord,
};

// Both ends of the range are inclusive; a single opcode is written with first equal to last.
struct GrammarRow {
    uint8_t first, last;
    Operands operands;
};

// Later rows take precedence where ranges overlap: a group's range first, then the codes
// of the group that are statements.
using namespace kernel;  // the opcode names
// The broad rows act as a fallback: an opcode in 00h-7Fh with no row of its own stays
// ValueUndefined, so its operands can still be measured. An opcode that no row covers stays
// Undefined. Moving a broad row below the specific ones would hide them.
constexpr GrammarRow kGrammar[] = {
    {0x00, 0x7F, Operands::ValueUndefined},
    {NUM_MOVE, NUM_MOVE, Operands::Value},
    {NUM_ADD, NUM_ADD, Operands::Value},
    {NUM_SUB, NUM_MUL, Operands::Value},
    {NUM_DIV, NUM_DIV, Operands::Value},
    {TEXT_MOVE, TEXT_COMPARE_7BIT, Operands::Value},
    {LIST_SEARCH, LIST_SEARCH, Operands::ListSearch},
    {COMPARE_BY_TYPE, COMPARE_BY_TYPE, Operands::Value},
    {NUM_CHECK, TEXT_MARK, Operands::Value},
    {JUMP_ON_REGISTER, JUMP_ON_REGISTER, Operands::JumpTable},
    {0x80, 0x8F, Operands::RegisterArithUndefined},
    {REG_MOVE, REG_MOVE, Operands::RegisterArith},
    {REG_ADD, REG_ADD, Operands::RegisterArith},
    {REG_SUB, REG_MUL, Operands::RegisterArith},
    {REG_DIV, REG_DIV, Operands::RegisterArith},
    {REG_FROM_TEXT, 0x9F, Operands::RegisterVariable},
    {SET_LENGTH, 0xAF, Operands::Length},
    {SCREEN_DEFINE, SCREEN_DEFINE, Operands::ScreenDefine},
    {DISPLAY, INPUT, Operands::DisplayItems},
    {POLL_KEY, POLL_KEY, Operands::PollItems},
    {SCREEN_UPDATE_ON, SCREEN_REFRESH, Operands::None},
    {SCREEN_SCROLL, SCREEN_SCROLL, Operands::ScrollRow},
    {PRINT, PRINT, Operands::PrintItems},
    {WAIT_SECONDS, WAIT_SECONDS, Operands::Seconds},
    {GET_TIME, SET_TIME, Operands::None},
    {GET_PATH_SLOT, SET_PATH_SLOT, Operands::TwoAddresses},
    {SET_ERROR_TRAP, SET_ERROR_TRAP, Operands::ErrorTrap},
    {EXIT, EXIT, Operands::Exit},
    {OPEN_FILE, CREATE_FILE, Operands::FileAndErrorAddress},
    {CLOSE_FILE, CLOSE_ALL_FILES, Operands::FileOnly},
    {READ_RECORD, READ_RECORD, Operands::ReadRecord},
    {WRITE_RECORD, WRITE_RECORD, Operands::WriteRecord},
    {END_FILE, END_FILE, Operands::EndFile},
    {CHAIN_MODULE, LOAD_MODULE, Operands::ModuleName},
    {REWRITE_RECORD, REWRITE_RECORD, Operands::WriteRecord},
    {LOCK_CONTROL, LOCK_CONTROL, Operands::LockControl},
    {FIND_KEY, FIND_KEY, Operands::FindKey},
    {APPEND_RECORD, APPEND_RECORD, Operands::AppendRecord},
    {ADD_KEY, ADD_KEY, Operands::AddKey},
    {DELETE_KEY, DELETE_KEY, Operands::DeleteKey},
    {MARK_RECORD, MARK_RECORD, Operands::MarkRecord},
};

Operands operands_of(uint8_t opcode) {
    Operands found = Operands::Undefined;
    // The scan runs through the whole table instead of stopping at the first hit, because the last
    // matching row wins. Stopping early would make every opcode of 00h-7Fh ValueUndefined.
    for (const GrammarRow& row : kGrammar)
        if (opcode >= row.first && opcode <= row.last) found = row.operands;
    return found;
}

// Two hexadecimal digits, as NASM reads them: "07h", "0FFh".
std::string hex_byte(uint8_t value) {
    char text[8];
    // From A0h upwards the first digit is a letter, and an assembler would take the text for a
    // name without a leading zero: 9Fh gives "9Fh", A0h gives "0A0h".
    std::snprintf(text, sizeof text, value >= 0xA0 ? "0%02Xh" : "%02Xh", value);
    return text;
}

std::string reg(unsigned number) {
    std::string name = "R";
    return name.append(std::to_string(number));
}

// Reads the operand stream; running past the module's bytes ends the statement.
class Reader {
public:
    // Keeps references to the code and the statement, so both must outlive the reader. A copy has
    // its own position but still records into the same statement.
    Reader(const CodeBytes& code, uint16_t at, Statement& s) : code_(code), at_(at), s_(s) {}

    // Carries no data: it only unwinds from any depth of operand reading to the handler in peek or
    // decode_statement.
    struct CutOff {};

    uint8_t byte() {
        auto b = code_(at_);
        // The position has not moved yet, so after a cut-off at() is the offset of the first byte
        // that could not be read.
        if (!b) throw CutOff{};
        at_ = uint16_t(at_ + 1);
        return *b;
    }
    uint16_t word() {
        // The low byte is fetched in its own statement because the operands of | have no fixed
        // evaluation order. Bytes 34h 12h give 1234h.
        const uint8_t low = byte();
        return uint16_t(low | byte() << 8);
    }
    uint16_t at() const { return at_; }

    // A variable operand after its marker byte (index register in the low nibble).
    std::string variable(uint8_t marker) {
        // Only the low nibble of the marker counts here, so callers may pass a full item byte or a
        // bare nibble. Index 0 means no index: marker 43h with descriptor 2000h gives var(2000h,
        // R3), marker 40h gives var(2000h).
        const uint16_t descriptor = word();
        s_.descriptors.push_back(descriptor);
        const unsigned index = marker & 0x0F;
        return "var(" + hex_number(descriptor) + (index ? ", " + reg(index) : "") + ")";
    }
    std::string file_block() {
        const uint16_t fcb = word();
        s_.file_blocks.push_back(fcb);
        return hex_number(fcb);
    }
    // The characters up to the closing quote, quoted.
    std::string literal() {
        std::vector<uint8_t> text;
        // The closing quote is consumed but not stored. There is no escape, so a 22h cannot be
        // part of the text, and a missing quote runs on until the cut-off.
        for (uint8_t c = byte(); c != kQuote; c = byte()) text.push_back(c);
        return quoted(text);
    }
    // A count operand after its marker byte: a number plus the register of the low nibble.
    std::string count(const char* name, uint8_t marker) {
        const uint16_t number = word();
        const unsigned r = marker & 0x0F;
        std::string text = std::string(name) + "(";
        // The register is tested first, so a plain zero is still printed as a number. Marker 53h
        // with word 0 gives just R3; with a nonzero word, both the number and R3 appear.
        if (r == 0) text += hex_number(number);
        else if (number == 0) text += reg(r);
        else text += hex_number(number) + ", " + reg(r);
        return text + ")";
    }

private:
    const CodeBytes& code_;
    uint16_t at_;
    Statement& s_;
};

// The decoder of one statement: the operands become the text after the name.
class Decoder {
public:
    // Reading starts at offset + 3, behind CDh, 64h and the opcode byte.
    Decoder(const CodeBytes& code, Statement& s) : s_(s), r_(code, uint16_t(s.offset + 3), s) {}

    // Operands are added in the order they are read, since the reader only moves forward. Anything
    // a case leaves unread is not counted in the statement's length and would be taken for what
    // follows it.
    void run(Operands operands) {
        switch (operands) {
        case Operands::Undefined:
            refuse("no such statement: the run-time refuses it with ERR_BAD_OPCODE (31h)");
            break;
        case Operands::Value: case Operands::ValueUndefined: case Operands::ListSearch:
            value(operands);
            break;
        case Operands::JumpTable: jump_table(); break;
        case Operands::RegisterArith: case Operands::RegisterArithUndefined:
            register_arith(operands == Operands::RegisterArith);
            break;
        case Operands::RegisterVariable: {
            // One byte serves both operands: 25h names R2 as the register and R5 as the index of
            // the variable.
            const uint8_t b = r_.byte();
            add(reg(b >> 4));
            add(r_.variable(b));
            break;
        }
        case Operands::Length: {
            // No marker byte precedes this descriptor, so a marker with a zero low nibble is
            // supplied to mean "no index".
            add(r_.variable(0x40));
            const uint8_t b = r_.byte();
            add(b == 0x0F ? hex_number(r_.byte()) : reg(b));
            break;
        }
        case Operands::None: break;
        case Operands::Seconds: add(hex_number(r_.byte())); break;
        case Operands::TwoAddresses:
            add(hex_number(r_.word()));
            add(hex_number(r_.word()));
            break;
        case Operands::ErrorTrap: error_trap(); break;
        case Operands::Exit:
            s_.continues = false;
            // The 3Ah is optional and is consumed only to be counted in the length. Peeking first
            // leaves any other byte alone and keeps an EXIT at the very end of the block from
            // being reported as cut off.
            if (peek() == std::optional<uint8_t>(kColon)) r_.byte();  // never read: ends the line
            break;
        case Operands::ScreenDefine:
            add(hex_number(r_.word()));
            add(std::to_string(r_.byte()));
            break;
        case Operands::ScrollRow: {
            const uint8_t b = r_.byte();
            // F3h gives R3; values below F0h are the row itself.
            add(b >= 0xF0 ? reg(b - 0xF0u) : hex_number(b));
            break;
        }
        case Operands::DisplayItems: display_items(); break;
        case Operands::PollItems: poll_items(); break;
        case Operands::PrintItems: print_items(); break;
        case Operands::FileAndErrorAddress: {
            add(r_.file_block());
            const uint16_t handler = r_.word();
            add(hex_number(handler));
            // A handler word with a zero high byte is printed but not recorded as a code target:
            // 0012h is left out, 0100h is kept.
            if (handler >> 8) s_.code_targets.push_back(handler);
            break;
        }
        case Operands::FileOnly: add(r_.file_block()); break;
        case Operands::ReadRecord:
            add(r_.file_block());
            // position has already added the raw byte and the note when it returns false; the
            // fields must not be read then, because the layout after a bad position is unknown.
            if (position()) fields(false);
            break;
        case Operands::WriteRecord:
            add(r_.file_block());
            if (position()) fields(true);
            break;
        case Operands::EndFile:
            add(r_.file_block());
            position();
            break;
        case Operands::ModuleName: module_name(); break;
        case Operands::LockControl: lock_control(); break;
        case Operands::FindKey: find_key(); break;
        case Operands::AppendRecord:
            add(r_.file_block());
            // These five bytes and the word after them do not appear in the text, but skipping the
            // reads would shift the position byte and everything behind it.
            for (int i = 0; i < 5; ++i) r_.byte();  // passed over by the run-time
            r_.word();                              // the data file's block, filled in
            if (position(/*shown=*/false)) fields(true);
            break;
        case Operands::AddKey: key(false); break;
        case Operands::DeleteKey: key(true); break;
        case Operands::MarkRecord:
            add(r_.file_block());
            add(std::to_string(r_.byte()));
            break;
        }
    }

    uint16_t end() const { return r_.at(); }
    const std::vector<std::string>& parts() const { return parts_; }
    // Leaves the reader where it stopped and adds only the note and the end of control flow; the
    // parts read so far stay valid.
    void cut_off() {
        s_.notes.push_back("the operands run past the end of the code block");
        s_.continues = false;
    }

private:
    void add(std::string part) { parts_.push_back(std::move(part)); }
    // Does not throw or stop the decoding: a caller that must not read further has to return by
    // itself.
    void refuse(std::string why) {
        s_.notes.push_back(std::move(why));
        s_.continues = false;
    }
    std::optional<uint8_t> peek() {
        try {
            // Reads from a copy so that the real position stays put. Only byte() may be used on
            // it, since variable() or file_block() would record an address in the shared
            // statement.
            Reader probe = r_;
            return probe.byte();
        } catch (Reader::CutOff&) {
            return std::nullopt;
        }
    }

    void value(Operands operands) {
        // The high nibble is the index register of the first variable; what the low nibble means
        // depends on the opcode. With a second descriptor, 23h followed by 2000h and 2010h gives
        // var(2000h, R2), var(2010h, R3).
        const uint8_t b = r_.byte();
        const uint16_t first = r_.word();
        s_.descriptors.push_back(first);
        add("var(" + hex_number(first) + ((b >> 4) ? ", " + reg(b >> 4) : "") + ")");
        // Opcodes with bit 10h set have no second operand in the stream: the low nibble is itself
        // a small number. Zero is left out of the text, except for TEXT_MARK, where it is written
        // too.
        if (s_.opcode & 0x10) {
            if ((b & 0x0F) || s_.opcode == kernel::TEXT_MARK) add(std::to_string(b & 0x0F));
        } else if ((b & 0x0F) == 0x0F) {
            // This literal has a length byte instead of a closing quote, so it may contain 22h,
            // and a length of 0 gives an empty text.
            const uint8_t n = r_.byte();
            std::vector<uint8_t> text;
            for (unsigned i = 0; i < n; ++i) text.push_back(r_.byte());
            add(quoted(text));
        } else {
            add(r_.variable(b & 0x0F));
        }
        if (operands == Operands::ListSearch) {
            const uint8_t registers = r_.byte();
            add(reg(registers & 0x0F));
            // The low nibble is written first, and a high nibble of 0Fh means there is no second
            // register: 25h gives R5, R2 while F5h gives R5 alone.
            if ((registers >> 4) != 0x0F) add(reg(registers >> 4));
        }
        // Refused only after the operands were read, so that the length covers them.
        if (operands == Operands::ValueUndefined)
            refuse("no such value statement: the run-time reads its operands and refuses it "
                   "with ERR_BAD_OPCODE (31h)");
    }

    void jump_table() {
        const uint8_t b = r_.byte();
        add(reg(b >> 4));
        // The low nibble counts the table entries, so there are at most 15: 32h gives R3 and two
        // targets. A count of zero leaves only the register. The statement still continues, as
        // control may pass beyond the table.
        for (unsigned i = 0; i < (b & 0x0Fu); ++i) {
            const uint16_t target = r_.word();
            s_.code_targets.push_back(target);
            add(hex_number(target));
        }
    }

    void register_arith(bool defined) {
        const uint8_t b = r_.byte();
        add(reg(b >> 4));
        // A low nibble of 0Fh announces a literal word, so R15 cannot be the source: 2Fh and a
        // word is R2 with a number, 23h is R2 with R3. The word is read even for an undefined
        // opcode, to keep the length right.
        add((b & 0x0F) == 0x0F ? hex_number(r_.word()) : reg(b & 0x0F));
        if (!defined)
            refuse("no such register statement: the run-time refuses it with ERR_BAD_OPCODE "
                   "(31h)");
    }

    void error_trap() {
        const uint8_t form = r_.byte();
        // OFF is complete after this one byte; no handler or separator follows it.
        if (form == 0x00) {
            add("OFF");
            return;
        }
        if (form != 0x01) {
            add("raw(" + hex_byte(form) + ")");
            refuse("the first operand byte is 00h or 01h: the run-time raises "
                   "ERR_BAD_OPERAND (44h)");
            return;
        }
        const uint16_t handler = r_.word();
        // Recorded before the separator is checked, so the handler stays a code target even if the
        // statement is refused below.
        s_.code_targets.push_back(handler);
        add(hex_number(handler));
        const uint8_t separator = r_.byte();
        // 40h brings one more word, which is printed but not recorded as a descriptor; 3Ah ends
        // the statement and leaves no trace in the text.
        if (separator == 0x40) {
            add(hex_number(r_.word()));
        } else if (separator != kColon) {
            add("raw(" + hex_byte(separator) + ")");
            refuse("the byte after the handler is 3Ah or 40h: the run-time ends the program "
                   "with the fatal report (44h)");
        }
    }

    // Items up to 3Ah; a bad item ends the statement.
    void display_items() {
        namespace item = screen::item;
        for (;;) {
            const uint8_t b = r_.byte();
            if (b == item::kEnd) return;
            if (b == item::kClearScreen) add("clear_screen");
            else if (b == item::kClearLine) add("clear_line");
            else if (b == item::kLiteral) add(r_.literal());
            else if (b == item::kPosition) {
                // The column comes first in the stream, so it is read in a statement of its own;
                // two reads within one expression could be evaluated in either order.
                const std::string column = position_byte(r_.byte());
                add("at(" + column + ", " + position_byte(r_.byte()) + ")");
            } else if (b == item::kHighlight) add("highlight");
            else if (b >= item::kFirstVariable && b <= item::kLastVariable) add(r_.variable(b));
            else {
                add("raw(" + hex_byte(b) + ")");
                refuse("item byte " + hex_byte(b) + ": the run-time raises ERR_BAD_ITEM (33h)");
                return;
            }
        }
    }
    static std::string position_byte(uint8_t b) {
        // The top bit chooses a register: 83h gives R3, while 05h is the position 5.
        return (b & 0x80) ? reg(b & 0x0F) : hex_number(b);
    }

    void poll_items() {
        uint8_t b = r_.byte();
        if (b == kColon) return;
        // At most one variable may come before the 3Ah. 4Fh is excluded although its high nibble
        // fits, so it is reported as a bad item.
        if ((b & 0xF0) == 0x40 && b != 0x4F) {
            add(r_.variable(b));
            b = r_.byte();
            if (b == kColon) return;
        }
        // Reached with either the first byte or the one after the variable, whichever was not
        // accepted.
        add("raw(" + hex_byte(b) + ")");
        refuse("item byte " + hex_byte(b) + ": the run-time raises ERR_BAD_ITEM (33h) when a "
               "key is waiting");
    }

    void print_items() {
        for (;;) {
            const uint8_t b = r_.byte();
            if (b == kColon) return;
            // 50h must be tested before the general 5xh case: it takes the column from the next
            // byte, whereas 51h to 5Fh take it from the register in the low nibble.
            if (b == 0x21) add("new_page");
            else if (b == 0x24) add("new_line");
            else if (b == kQuote) add(r_.literal());
            else if ((b & 0xF0) == 0x40) add(r_.variable(b));
            else if (b == 0x50) add("column(" + hex_number(r_.byte()) + ")");
            else if ((b & 0xF0) == 0x50) add("column(" + reg(b & 0x0F) + ")");
            else {
                add("raw(" + hex_byte(b) + ")");
                // Unlike in the other item lists, a bad byte here is noted but does not refuse the
                // statement: the loop goes on and control still continues afterwards.
                s_.notes.push_back("item byte " + hex_byte(b) + " is skipped by PRINT");
            }
        }
    }

    // The prologue byte of a record statement; false when it ends the statement.
    bool position(bool shown = true) {
        // The operands are read and a variable's descriptor is recorded even when the position is
        // not to be shown; shown affects only the text of a valid position.
        const uint8_t b = r_.byte();
        std::string text;
        if (b == kNone) text = "NOPOS";
        else if ((b & 0xF0) == 0x40) text = r_.variable(b);
        else if ((b & 0xF0) == 0x50) text = r_.count("record", b);
        else {
            add("raw(" + hex_byte(b) + ")");
            refuse("a record position is FFh, a variable or a count: the run-time raises "
                   "ERR_BAD_OPERAND (44h)");
            return false;
        }
        if (shown) add(text);
        return true;
    }

    // Fields of a read or items of a write, up to LINE_END or LINE_OPEN.
    void fields(bool write) {
        for (;;) {
            const uint8_t b = r_.byte();
            if (b == kColon) return add("LINE_END");
            if (b == kSlash) return add("LINE_OPEN");
            RecordOperand op;
            op.index_register = uint8_t(b & 0x0F);
            if ((b & 0xF0) == 0x40) {
                add(r_.variable(b));
                op.descriptor = s_.descriptors.back();
            } else if ((b & 0xF0) == 0x50) {
                op.kind = RecordOperand::Kind::Count;
                Reader probe = r_;
                op.number = probe.word();
                add(r_.count("column", b));
            } else if (write && b == kQuote) {
                op.kind = RecordOperand::Kind::Literal;
                op.index_register = 0;
                Reader probe = r_;
                for (uint8_t c = probe.byte(); c != kQuote; c = probe.byte()) op.literal.push_back(c);
                add(r_.literal());
            } else {
                add("raw(" + hex_byte(b) + ")");
                refuse("operand byte " + hex_byte(b) + ": the run-time raises ERR_BAD_OPERAND "
                       "(44h)");
                return;
            }
            s_.record_operands.push_back(std::move(op));
        }
    }

    void module_name() {
        const uint8_t b = r_.byte();
        if (b == kQuote) {
            // Collected here rather than through literal(), because the number of raw characters
            // is needed for the check below; the quoted form can be longer.
            std::vector<uint8_t> name;
            for (uint8_t c = r_.byte(); c != kQuote; c = r_.byte()) name.push_back(c);
            add(quoted(name));
            if (name.size() > 8)
                refuse("a module name has at most 8 characters: the run-time raises "
                       "ERR_BAD_MODULE_NAME (47h)");
        } else if ((b & 0xF0) == 0x40) {
            add(r_.variable(b));
        } else {
            add("raw(" + hex_byte(b) + ")");
            refuse("a module name is quoted or a variable: the run-time raises "
                   "ERR_BAD_MODULE_NAME (47h)");
        }
    }

    void lock_control() {
        add(r_.file_block());
        const uint8_t mode = r_.byte();
        add(std::to_string(mode));
        // Modes 0 and 1 end right after the mode byte, with no 3Ah. The mode must be tested first,
        // as calling position would consume bytes that belong to whatever follows.
        if (mode < 2 || !position()) return;
        uint8_t b = r_.byte();
        if ((b & 0xF0) == 0x50) {
            add(r_.count("column", b));
            b = r_.byte();
        }
        // Up to two literals are taken, and b holds the byte after the last one. A third 22h
        // therefore fails the terminator test below.
        for (int literals = 0; literals < 2 && b == kQuote; ++literals) {
            add(r_.literal());
            b = r_.byte();
        }
        if (b != kColon) {
            add("raw(" + hex_byte(b) + ")");
            refuse("LOCK_CONTROL ends with 3Ah: the run-time raises ERR_BAD_OPERAND (44h)");
        }
    }

    void find_key() {
        add(r_.file_block());
        const uint8_t b = r_.byte();
        if (b == kNone) add("NEXT_ENTRY");
        else if (b == kQuote) add(r_.literal());
        else add(r_.variable(b));
        uint8_t next = r_.byte();
        if (next > kColon) {  // a variable that receives the key
            add(r_.variable(next));
            next = r_.byte();
            if (next == kSlash) return;
            // Folds both ways into the read part together: 3Ah directly after the key, or a
            // receiving variable followed by anything but 2Fh.
            next = kColon;  // any other byte starts a read part
        }
        if (next != kColon) return;  // 2Fh, or any byte below 3Ah: the end
        add("READ");
        // Three bytes here against five in APPEND_RECORD; the block word and the hidden position
        // then follow in the same order.
        for (int i = 0; i < 3; ++i) r_.byte();  // passed over by the run-time
        r_.word();                              // the data file's block, filled in
        if (position(/*shown=*/false)) fields(false);
    }

    void key(bool deleting) {
        add(r_.file_block());
        const uint8_t b = r_.byte();
        // No terminator is read after the key in any of these forms, so the statement ends with
        // the key itself.
        if (b == kQuote) add(r_.literal());
        else if (b == kNone) {
            add(deleting ? "CURRENT_ENTRY" : "raw(0FFh)");
            if (!deleting)
                refuse("ADD_KEY needs a key: the run-time raises ERR_BAD_ITEM (33h)");
        } else add(r_.variable(b));
    }

    // The reader holds a reference to this same statement, so addresses arrive here without
    // passing through the decoder.
    Statement& s_;
    Reader r_;
    std::vector<std::string> parts_;
};

// The name a statement is written with: the run-time's name of the opcode, or the
// macro that writes any opcode of its group.
std::string statement_name(uint8_t opcode, Operands operands) {
    const std::string_view name = kernel::opcode_name(opcode);
    // "-" marks an opcode without a name. The generic macros take the opcode as their first
    // argument, hence the trailing comma: VALUE_STATEMENT 07h, var(2000h). An Undefined opcode has
    // no operands and so gets no comma.
    if (name != "-") return std::string(name);
    switch (operands) {
    case Operands::ValueUndefined: return "VALUE_STATEMENT " + hex_byte(opcode) + ",";
    case Operands::RegisterArithUndefined: return "REG_STATEMENT " + hex_byte(opcode) + ",";
    default: return "SERVICE " + hex_byte(opcode) + (operands == Operands::Undefined ? "" : ",");
    }
}

}  // namespace

bool is_service_call(const CodeBytes& code, uint16_t offset) {
    // A read past the end yields an empty optional, which compares unequal to the expected byte,
    // so a call cut in half is not accepted.
    return code(offset) == std::optional<uint8_t>(kInt) &&
           code(uint16_t(offset + 1)) == std::optional<uint8_t>(kServiceVector);
}

// Does not check the first two bytes again; they are assumed to be CDh 64h.
Statement decode_statement(const CodeBytes& code, uint16_t offset) {
    Statement s;
    s.offset = offset;
    const auto opcode = code(uint16_t(offset + 2));
    if (!opcode) {
        // Only the two bytes of the INT are counted, so a listing can still show them, and opcode
        // keeps its default of 0.
        s.length = 2;
        s.text = "int 64h";
        s.notes.push_back("the opcode byte lies past the end of the code block");
        s.continues = false;
        return s;
    }
    s.opcode = *opcode;
    const Operands operands = operands_of(s.opcode);
    // Declared outside the try block because its parts and end position are still needed after a
    // cut-off.
    Decoder d(code, s);
    bool cut = false;
    try {
        d.run(operands);
    } catch (Reader::CutOff&) {
        d.cut_off();
        cut = true;
    }
    std::string text = statement_name(s.opcode, operands);
    const auto& parts = d.parts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? " " : ", ") + parts[i];
    }
    // The comma from statement_name is left dangling when no operand was added, for instance when
    // the block ends right after the opcode.
    if (text.back() == ',') text.pop_back();
    if (cut) text += " ...";
    s.text = text;
    // The 16-bit difference of end and start; it includes bytes that were read but not shown.
    s.length = uint16_t(d.end() - offset);
    return s;
}

std::string quoted(const std::vector<uint8_t>& text) {
    bool printable = true, has_double = false, has_single = false;
    for (uint8_t c : text) {
        printable = printable && c >= 0x20 && c < 0x7F;
        has_double = has_double || c == '"';
        has_single = has_single || c == '\'';
    }
    // Double quotes are preferred, then single, then backquotes. Text holding only double quotes
    // goes into single ones; text with both kinds, or with an unprintable byte, needs the escaped
    // form. An empty text gives "". A backslash stays as it is in the first two forms, where NASM
    // processes no escapes.
    if (printable && !has_double) return "\"" + std::string(text.begin(), text.end()) + "\"";
    if (printable && !has_single) return "'" + std::string(text.begin(), text.end()) + "'";
    std::string out = "`";
    for (uint8_t c : text) {
        // Within backquotes these two characters have a meaning of their own, so each gets a
        // backslash in front.
        if (c == '`' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char escape[8];
            // Two digits are written even for small values, so that a following character such as
            // "A" is not read as part of the escape: 0Dh gives \x0D.
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out + "`";
}

}  // namespace korvante::inspect
