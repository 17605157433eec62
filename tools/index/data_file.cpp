#include "data_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <utility>

#include "datafile/index_layout.h"
#include "input_file.h"
#include "tool_error.h"

namespace korvante::indextool {

namespace {

using datafile::kIndexBlockSize;

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kEndMark = 0x1A;
constexpr uint8_t kBlank = 0x20;
constexpr uint32_t kMaxColumn = 65535;
// 65535 * 250 = 16,383,750. The byte before it still gives block 65535, as block_of adds 1 to
// 65534.
constexpr uint64_t kLastAddressable =
    uint64_t(0xFFFF) * kIndexBlockSize;  // first offset past block 65535
constexpr std::size_t kReadSize = 1 << 20;

uint32_t parse_positive(std::string_view text, std::string_view value_text, const char* what) {
    uint32_t value = 0;
    // from_chars stops at the first character that is no digit and takes no sign or leading blank,
    // so the test of `end` is what rejects text such as 10x.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > kMaxColumn)
        throw ToolError("bad --key '" + std::string(value_text) + "': the " + what +
                        " must be a number from 1 to 65535 (COLUMN:LENGTH, such as 1:10)");
    return value;
}

// Builds the key of one record from the characters as they arrive.
class KeyBuilder {
public:
    // Without key columns bytes_ stays empty and wanted() is false for each column, which keeps
    // put() from touching the null pointer.
    explicit KeyBuilder(const KeyColumns* key) : key_(key) {
        if (key_) bytes_.assign(key_->key_length(), kBlank);
    }
    bool wanted(uint32_t column) const { return key_ && column < key_->end_column(); }
    // Call only after wanted(). Fields may overlap, so the loop does not stop at the first match.
    // With 1:10 20:4, column 19 (from 0) misses the first field, `at` becomes 10, and the byte
    // goes to bytes_[10].
    void put(uint32_t column, uint8_t b) {
        uint32_t at = 0;
        for (const KeyField& f : key_->fields()) {
            uint32_t first = f.column - 1;
            if (column >= first && column - first < f.length) bytes_[at + column - first] = b;
            at += f.length;
        }
    }
    void emit(DataScan& scan) {
        scan.keys.insert(scan.keys.end(), bytes_.begin(), bytes_.end());
        // Back to blanks, so a short line or one with TABs gets a key padded with blanks, not with
        // bytes of the record before.
        std::fill(bytes_.begin(), bytes_.end(), kBlank);
    }

private:
    const KeyColumns* key_;
    std::vector<uint8_t> bytes_;
};

class FileReader {
public:
    FileReader(const std::filesystem::path& path) : path_(path) {
        InputFile input = open_input_file(path);
        in_ = std::move(input.stream);
        size_ = input.size;
    }
    uint64_t size() const { return size_; }
    // The next piece, empty at the end of the file.
    std::span<const uint8_t> next(std::vector<uint8_t>& buffer) {
        // The caller's buffer is refilled on each call, so a piece lasts only until the next one.
        // A short last read sets eof and fail but not bad, and gcount still tells how much came.
        buffer.resize(kReadSize);
        in_.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(buffer.size()));
        if (in_.bad()) throw ToolError("cannot read " + path_.string() + ": read error");
        return {buffer.data(), std::size_t(in_.gcount())};
    }

private:
    std::filesystem::path path_;
    std::ifstream in_;
    uint64_t size_ = 0;
};

class SequentialScanner {
public:
    SequentialScanner(DataScan& scan, const KeyColumns* key, const RecordVisitor& visit)
        : scan_(scan), key_(key), visit_(visit) {}

    // Returns false once the end mark has been met.
    bool feed(std::span<const uint8_t> piece, uint64_t base) {
        const uint8_t* data = piece.data();
        std::size_t size = piece.size();
        if (const void* mark = std::memchr(data, kEndMark, size)) {
            size = std::size_t(static_cast<const uint8_t*>(mark) - data);
            scan_.end_mark = base + size;
        }
        for (std::size_t i = 0; i < size; ++i) {
            if (!in_record_) begin(base + i);
            uint8_t b = data[i];
            if (b == kLineFeed) {
                emit();
            } else if (b == kReturn) {
                continue;
            } else {
                has_text_ = true;
                if (!visit_ && !key_.wanted(column_)) {
                    // Past every key column: only the line feed matters now.
                    const void* lf = std::memchr(data + i, kLineFeed, size - i);
                    if (!lf) break;
                    i = std::size_t(static_cast<const uint8_t*>(lf) - data);
                    emit();
                } else if (b == kTab) {
                    const uint32_t blanks = 8 - (column_ & 7);
                    if (visit_) text_.insert(text_.end(), blanks, kBlank);
                    column_ += blanks;
                } else {
                    if (key_.wanted(column_)) key_.put(column_, b);
                    if (visit_) text_.push_back(b);
                    ++column_;
                }
            }
        }
        // Records past the last block an entry can name are of no use: stop reading.
        return !scan_.end_mark && !scan_.beyond_block_numbers;
    }

    // The text ended (end mark or end of file): a last line without a line feed is a record.
    void finish() {
        // A line feed or CR does not set has_text_, so a lone CR at the end makes no record.
        if (in_record_ && has_text_) emit();
    }

private:
    void begin(uint64_t offset) {
        in_record_ = true;
        has_text_ = false;
        start_ = offset;
        column_ = 0;
        text_.clear();
    }
    void emit() {
        in_record_ = false;
        if (start_ >= kLastAddressable) {
            scan_.beyond_block_numbers = true;
            return;
        }
        scan_.starts.push_back(start_);
        if (scan_.key_length) key_.emit(scan_);
        if (visit_) visit_(start_, text_);
    }

    DataScan& scan_;
    KeyBuilder key_;
    const RecordVisitor& visit_;
    std::vector<uint8_t> text_;
    bool in_record_ = false;
    bool has_text_ = false;
    uint64_t start_ = 0;
    uint32_t column_ = 0;
};

// One record per block: its text runs to a line feed, a Ctrl-Z or the end of the block.
void scan_random_block(std::span<const uint8_t> block, uint64_t offset, DataScan& scan,
                       KeyBuilder& key, const RecordVisitor& visit, std::vector<uint8_t>& text) {
    if (offset >= kLastAddressable) {
        scan.beyond_block_numbers = true;
        return;
    }
    scan.starts.push_back(offset);
    if (!scan.key_length && !visit) return;
    text.clear();
    uint32_t column = 0;
    for (uint8_t b : block) {
        if (b == kLineFeed || b == kEndMark) break;
        if (b == kReturn) continue;
        if (b == kTab) {
            const uint32_t blanks = 8 - (column & 7);
            if (visit) text.insert(text.end(), blanks, kBlank);
            column += blanks;
            continue;
        }
        if (key.wanted(column)) key.put(column, b);
        if (visit) text.push_back(b);
        ++column;
    }
    if (scan.key_length) key.emit(scan);
    if (visit) visit(offset, text);
}

}  // namespace

KeyColumns KeyColumns::parse(const std::vector<std::string>& values) {
    KeyColumns key;
    uint32_t total = 0;
    for (const std::string& value : values) {
        auto colon = value.find(':');
        if (colon == std::string::npos)
            throw ToolError("bad --key '" + value +
                            "': expected COLUMN:LENGTH, such as 1:10 for columns 1 to 10");
        KeyField field{parse_positive(std::string_view(value).substr(0, colon), value, "column"),
                       parse_positive(std::string_view(value).substr(colon + 1), value, "length")};
        // The total is tested after each field, so it stays small enough for the narrowing to
        // uint8_t below.
        total += field.length;
        if (total > datafile::index_limits::kMaxKeyLength)
            throw ToolError("bad --key '" + value + "': the key would be " + std::to_string(total) +
                            " bytes long; an index key holds at most 124");
        key.fields_.push_back(field);
        key.end_column_ = std::max(key.end_column_, field.column - 1 + field.length);
    }
    if (key.fields_.empty()) throw ToolError("no key columns: give --key COLUMN:LENGTH");
    key.key_length_ = uint8_t(total);
    return key;
}

KeyColumns KeyColumns::with_selection(const KeyColumns* key, const RecordSelection& selection) {
    KeyColumns all;
    if (key) all = *key;
    for (const RecordCondition& c : selection.conditions()) {
        const KeyField field{c.column, uint32_t(c.text.size())};
        all.fields_.push_back(field);
        all.end_column_ = std::max(all.end_column_, field.column - 1 + field.length);
        all.key_length_ = uint8_t(all.key_length_ + field.length);  // 124 + 124 at most
    }
    return all;
}

RecordSelection RecordSelection::parse(const std::vector<std::string>& values) {
    RecordSelection selection;
    std::size_t total = 0;
    for (const std::string& value : values) {
        const auto equals = value.find('=');
        const auto bad = [&](const std::string& why) {
            return ToolError("bad --where '" + value + "': " + why +
                             " (COLUMN=TEXT, such as 1=I for the records with an I in column 1)");
        };
        if (equals == std::string::npos) throw bad("expected COLUMN=TEXT");
        const std::string_view column_text = std::string_view(value).substr(0, equals);
        uint32_t column = 0;
        auto [end, error] =
            std::from_chars(column_text.data(), column_text.data() + column_text.size(), column);
        if (column_text.empty() || error != std::errc() ||
            end != column_text.data() + column_text.size() || column == 0 || column > kMaxColumn)
            throw bad("the column must be a number from 1 to 65535");
        std::string text = value.substr(equals + 1);
        if (text.empty()) throw bad("the text is empty");
        if (column - 1 + text.size() > kMaxColumn) throw bad("the text runs past column 65535");
        total += text.size();
        if (total > datafile::index_limits::kMaxKeyLength)
            throw bad("the texts of --where hold at most 124 characters in all");
        selection.conditions_.push_back({column, std::move(text)});
    }
    return selection;
}

std::string RecordSelection::describe() const {
    std::string out;
    for (const RecordCondition& c : conditions_) {
        if (!out.empty()) out += ' ';
        const bool quote = c.text.find(' ') != std::string::npos;
        out += std::to_string(c.column) + "=" + (quote ? "'" + c.text + "'" : c.text);
    }
    return out;
}

std::string KeyColumns::describe() const {
    std::string out;
    for (const KeyField& f : fields_) {
        if (!out.empty()) out += ' ';
        out += std::to_string(f.column) + ":" + std::to_string(f.length);
    }
    return out;
}

uint32_t DataScan::block_count() const {
    // Rounds up: 251 bytes count as 2 blocks.
    return uint32_t((file_size + kIndexBlockSize - 1) / kIndexBlockSize);
}

namespace {

DataScan scan_all_records(const std::filesystem::path& path, DataFormat format,
                          const KeyColumns* key, const ProgressOutput& progress_output,
                          const RecordVisitor& visit) {
    FileReader reader(path);
    DataScan scan;
    scan.format = format;
    scan.file_size = reader.size();
    scan.key_length = key ? key->key_length() : 0;
    Progress progress(progress_output, "reading " + path.filename().string(), scan.file_size);
    std::vector<uint8_t> buffer;
    uint64_t offset = 0;

    if (format == DataFormat::Sequential) {
        SequentialScanner scanner(scan, key, visit);
        for (auto piece = reader.next(buffer); !piece.empty(); piece = reader.next(buffer)) {
            bool more = scanner.feed(piece, offset);
            offset += piece.size();
            progress.update(offset);
            if (!more) break;
        }
        scanner.finish();
        return scan;
    }

    // Random: whole blocks; a short last block reads as if padded with zero bytes.
    KeyBuilder builder(key);
    std::vector<uint8_t> carry, text;
    auto take_block = [&](std::span<const uint8_t> block) {
        scan_random_block(block, offset, scan, builder, visit, text);
        offset += kIndexBlockSize;
    };
    for (auto piece = reader.next(buffer); !piece.empty(); piece = reader.next(buffer)) {
        std::size_t i = 0;
        if (!carry.empty()) {
            std::size_t need = std::min(kIndexBlockSize - carry.size(), piece.size());
            carry.insert(carry.end(), piece.begin(), piece.begin() + std::ptrdiff_t(need));
            i = need;
            if (carry.size() == kIndexBlockSize) {
                take_block(carry);
                carry.clear();
            }
        }
        for (; i + kIndexBlockSize <= piece.size(); i += kIndexBlockSize)
            take_block(piece.subspan(i, kIndexBlockSize));
        if (i < piece.size()) carry.assign(piece.begin() + std::ptrdiff_t(i), piece.end());
        progress.update(offset + carry.size());
        if (scan.beyond_block_numbers) return scan;
    }
    if (!carry.empty()) {
        carry.resize(kIndexBlockSize, 0);
        take_block(carry);
    }
    return scan;
}

// Keeps the records whose bytes after the first `key_length` of their scanned key hold the
// selection's texts, with the first `key_length` bytes as their key.
void keep_selected(DataScan& scan, uint8_t key_length, const RecordSelection& selection) {
    const std::size_t width = scan.key_length;
    std::string wanted;
    for (const RecordCondition& c : selection.conditions()) wanted += c.text;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < scan.starts.size(); ++i) {
        const uint8_t* bytes = scan.keys.data() + i * width;
        if (std::memcmp(bytes + key_length, wanted.data(), wanted.size()) != 0) continue;
        scan.starts[kept] = scan.starts[i];
        std::memmove(scan.keys.data() + kept * key_length, bytes, key_length);
        ++kept;
    }
    scan.starts.resize(kept);
    scan.keys.resize(kept * key_length);
    scan.key_length = key_length;
}

}  // namespace

DataScan scan_data_file(const std::filesystem::path& path, DataFormat format, const KeyColumns* key,
                        const ProgressOutput& progress, const RecordSelection& selection,
                        const RecordVisitor& visit) {
    if (selection.empty()) {
        DataScan scan = scan_all_records(path, format, key, progress, visit);
        scan.records_read = scan.record_count();
        return scan;
    }
    const KeyColumns read = KeyColumns::with_selection(key, selection);
    DataScan scan = scan_all_records(path, format, &read, progress, visit);
    scan.records_read = scan.record_count();
    keep_selected(scan, key ? key->key_length() : 0, selection);
    return scan;
}

}  // namespace korvante::indextool
