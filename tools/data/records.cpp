#include "records.h"

#include <algorithm>
#include <optional>

#include "code_page.h"
#include "datafile/index_layout.h"
#include "tool_error.h"

namespace korvante::datatool {

namespace {

using indextool::DataFormat;
using indextool::kExitFaults;
using indextool::ToolError;

constexpr uint8_t kBlank = 0x20, kTab = 0x09, kEndMark = 0x1A;
constexpr std::size_t kBlock = datafile::kIndexBlockSize;

std::string columns(uint32_t first, uint32_t last) {
    return first == last ? "column " + std::to_string(first)
                         : "columns " + std::to_string(first) + "-" + std::to_string(last);
}

// Every character of the record outside the kind's fields (and its select text) must be a
// blank, or it would be lost on the way out.
void check_uncovered(const RecordKind& kind, const std::vector<uint8_t>& text, std::size_t end,
                     const std::string& place) {
    std::vector<bool> covered(end, false);
    for (const Field& f : kind.fields)
        std::fill(covered.begin() + f.column - 1, covered.begin() + std::ptrdiff_t(std::min<std::size_t>(f.end(), end)), true);
    if (kind.select_column)
        for (std::size_t i = *kind.select_column - 1; i < *kind.select_column - 1 + kind.select_value.size() && i < end; ++i)
            covered[i] = true;
    for (std::size_t i = 0; i < end; ++i) {
        if (covered[i] || text[i] == kBlank) continue;
        std::size_t last = i;
        while (last + 1 < end && !covered[last + 1] && text[last + 1] != kBlank) ++last;
        throw ToolError(place + ": " + columns(uint32_t(i + 1), uint32_t(last + 1)) +
                            (i == last ? " holds \"" : " hold \"") +
                            utf8_of_cp437(std::span(text).subspan(i, last - i + 1)) +
                            "\", which no field of kind '" + kind.name + "' takes",
                        kExitFaults);
    }
}

}  // namespace

void read_records(const std::filesystem::path& path, const Layout& layout,
                  const indextool::ProgressOutput& progress,
                  const std::function<void(const Record&)>& take) {
    const bool random = layout.format == DataFormat::Random;
    const std::string name = path.filename().string();
    uint64_t count = 0;
    Record record;
    const indextool::RecordVisitor visit = [&](uint64_t start, std::span<const uint8_t> span) {
        ++count;
        const std::vector<uint8_t> text(span.begin(), span.end());
        if (random && std::all_of(text.begin(), text.end(), [](uint8_t b) { return b == 0; }))
            return;  // an empty slot
        record.number = random ? start / kBlock : count;
        const std::string place = name + " record " + std::to_string(record.number) +
                                  (random ? " (block " : " (line " + std::to_string(count) + ", block ") +
                                  std::to_string(start / kBlock + 1) + " byte " +
                                  std::to_string(start % kBlock) + ")";
        record.kind = layout.kind_of(text);
        if (!record.kind) {
            std::string kinds;
            for (const RecordKind& k : layout.kinds)
                kinds += (kinds.empty() ? "" : ", ") + k.name + " (\"" +
                         utf8_of_cp437(std::span(reinterpret_cast<const uint8_t*>(k.select_value.data()), k.select_value.size())) +
                         "\" at column " + std::to_string(*k.select_column) + ")";
            throw ToolError(place + ": no kind of the layout takes this record; the kinds are " +
                                kinds + ": \"" + utf8_of_cp437(text) + "\"",
                            kExitFaults);
        }
        const RecordKind& kind = *record.kind;
        if (text.size() < kind.end())
            throw ToolError(place + ": the record is " + std::to_string(text.size()) +
                                " characters long; the fields of kind '" + kind.name +
                                "' run to column " + std::to_string(kind.end()) + " (field '" +
                                kind.fields.back().name + "')",
                            kExitFaults);
        // Past the fields a random block holds what its buffer held before: not the record's.
        check_uncovered(kind, text, random ? kind.end() : text.size(), place);
        record.values.assign(kind.fields.size(), std::nullopt);
        for (std::size_t i = 0; i < kind.fields.size(); ++i) {
            const Field& f = kind.fields[i];
            std::string why;
            if (!decode_field(f, std::span(text).subspan(f.column - 1, f.length), record.values[i], why))
                throw ToolError(place + ": field '" + f.name + "' (" +
                                    columns(f.column, f.end()) + ") " + why,
                                kExitFaults);
        }
        take(record);
    };
    // A fault is kept until the whole file is read: a file without an end mark is no data
    // file at all, which says more than the first line of it that does not fit.
    std::optional<ToolError> fault;
    const indextool::RecordVisitor guarded = [&](uint64_t start, std::span<const uint8_t> text) {
        if (fault) return;
        try {
            visit(start, text);
        } catch (const ToolError& e) {
            fault = e;
        }
    };
    const indextool::DataScan scan =
        indextool::scan_data_file(path, layout.format, nullptr, progress, {}, guarded);
    if (!random && !scan.end_mark)
        throw ToolError(name + " is no sequential data file: it has no end mark (Ctrl-Z)",
                        kExitFaults);
    if (fault) throw *fault;
    if (scan.beyond_block_numbers)
        throw ToolError(name + " runs past block 65535, which the run-time cannot reach", kExitFaults);
}

std::vector<uint8_t> data_file_bytes(const Layout& layout, const std::vector<RecordText>& records) {
    std::vector<uint8_t> out;
    if (layout.format == DataFormat::Random) {
        for (const RecordText& r : records) {
            const std::size_t at = std::size_t(r.number) * kBlock;
            if (out.size() < at + kBlock) out.resize(at + kBlock, 0);
            std::copy(r.text.begin(), r.text.end(), out.begin() + std::ptrdiff_t(at));
        }
        return out;
    }
    for (const RecordText& r : records) {
        // Blanks held back: a blank that brings the column to a multiple of 8 turns the
        // blanks held up to it into one TAB; a character after them writes them out.
        std::size_t held = 0, column = 0;
        for (uint8_t c : r.text) {
            ++column;
            if (layout.tabs && c == kBlank) {
                ++held;
                if (column % 8 == 0) {
                    held = 0;
                    out.push_back(kTab);
                }
                continue;
            }
            out.insert(out.end(), held, kBlank);
            held = 0;
            out.push_back(c);
        }
        out.insert(out.end(), held, kBlank);
        out.push_back('\r');
        out.push_back('\n');
    }
    out.push_back(kEndMark);
    out.resize((out.size() + kBlock - 1) / kBlock * kBlock, 0);
    return out;
}

}  // namespace korvante::datatool
