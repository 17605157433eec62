/*
 * Writes an index out row by row, as aligned text or as CSV. dump_index() prints the header
 * fields, stops there if the block structure is not known, and otherwise passes the block numbers
 * in file order to block(), which picks a printer by the block's role. The printers fill a Row and
 * emit() or csv_row() turns it into a line, so both formats draw on the same decoded values. In
 * text, block headings are written directly, without a Row.
 */
#include "index_dump.h"

#include <iomanip>

#include "key_text.h"

namespace korvante::indextool {

using namespace datafile;

namespace {

// One line of the dump: a header field, a block, or one slot of a block.
struct Row {
    // Columns left empty become empty CSV cells. In text, emit() tests key, child and record_block
    // for emptiness to decide which parts of the line to print.
    uint32_t block = 0;
    std::string role;
    std::string level;
    std::string byte;
    std::string kind;
    // A header field's value, or the chain head of an overflow block. emit() does not print it in
    // text, so block rows show it in CSV only.
    std::string value;
    // A view into the image's bytes, not a copy, so a row must not outlive the image.
    std::span<const uint8_t> key;
    std::string path_slot;
    std::string record_block;
    std::string record_position;
    std::string child;
    std::string link;
};

// Holds references to the image, the analysis and the stream, so all three must outlive it. The
// format is fixed at construction.
class Dumper {
public:
    Dumper(const IndexImage& image, const IndexAnalysis& a, DumpFormat format, std::ostream& out)
        : image_(image),
          a_(a),
          csv_(format == DumpFormat::Csv),
          out_(out),
          node_of_block_(a.blocks.size(), -1) {
        // Inverts the branch list so that branch() finds a block's node without searching. If
        // branches[0].block is 2, node_of_block_[2] becomes 0; blocks without a node keep -1.
        for (std::size_t i = 0; i < a.branches.size(); ++i)
            node_of_block_[a.branches[i].block] = int(i);
    }

    // Uses only the analysis fields and the block count, never the block roles, so it works even
    // when the structure is not known. In CSV it must run first, because it writes the column
    // names.
    void header() {
        if (csv_)
            out_ << "block,role,level,byte,kind,value,key,key_hex,path_slot,record_block,"
                    "record_position,child,link\n";
        struct Field {
            uint16_t byte;
            const char* name;
            std::string value;
        };
        const Field fields[] = {
            {index_header::kLevels, "levels", std::to_string(a_.levels)},
            {index_header::kAreaSize, "area_size", std::to_string(a_.area_size)},
            {index_header::kKeyLength, "key_length", std::to_string(a_.key_length)},
            {index_header::kEntryLength, "entry_length", std::to_string(a_.entry_length)},
            {index_header::kDataEnd, "data_end", std::to_string(a_.data_end)},
            {index_header::kDataSlot, "data_slot", byte_text(a_.data_slot)},
            {index_header::kHeaderByte7, "header_byte7", byte_text(a_.header_byte7)},
            {index_header::kFreeBlock, "free_block", std::to_string(a_.free_block)},
            {index_header::kOpenDataSlot, "open_data_slot", byte_text(a_.open_data_slot)},
        };
        if (!csv_) {
            out_ << "header (block 1): " << image_.block_count() << " blocks\n";
            for (const Field& f : fields)
                out_ << "  byte " << std::setw(2) << f.byte << "  " << std::left << std::setw(15)
                     << f.name << std::right << f.value << "\n";
            return;
        }
        // Each header field becomes a row of its own, with the field name in the kind column and
        // its value in the value column.
        for (const Field& f : fields) {
            Row row;
            row.block = index_block::kHeader;
            row.role = "header";
            row.byte = std::to_string(f.byte);
            row.kind = f.name;
            row.value = f.value;
            csv_row(row);
        }
    }

    // Block n must have an entry in the analysis. The header block prints nothing here because
    // header() has already shown it.
    void block(uint32_t n) {
        const BlockInfo& info = a_.blocks[n];
        switch (info.role) {
            case BlockRole::Header: return;
            case BlockRole::Branch: return branch(n, info);
            case BlockRole::Leaf:
            case BlockRole::Overflow: return leaf(n);
            case BlockRole::Free:
            case BlockRole::Unused: return plain(n, info);
        }
    }

private:
    // Shows a block without looking at its contents: a heading in text, one row of kind "block" in
    // CSV.
    void plain(uint32_t n, const BlockInfo& info) {
        if (!csv_) {
            out_ << "\n" << block_name(a_, n) << "\n";
            return;
        }
        Row row = block_row(n, info);
        row.kind = "block";
        csv_row(row);
    }

    void branch(uint32_t n, const BlockInfo& info) {
        // A block can have the branch role without a node in the analysis. There is then no entry
        // list to walk, so it is shown as a plain block.
        if (node_of_block_[n] < 0) return plain(n, info);
        const BranchNode* node = &a_.branches[std::size_t(node_of_block_[n])];
        if (!csv_)
            out_ << "\n" << block_name(a_, n) << ": " << node->entries.size() << " entries\n";
        // The offsets come from the analysis; the block itself is not scanned here for where its
        // entries end.
        for (uint16_t offset : node->entries) {
            BranchEntry entry(image_.view(n), offset, a_.key_length);
            Row row = block_row(n, info);
            row.byte = std::to_string(offset);
            // An entry whose first byte cannot begin a key is labelled "high" instead of "key".
            // Its key bytes and child are shown all the same.
            row.kind = key_can_start_with(entry.key_byte(0)) ? "key" : "high";
            row.key = image_.block(n).subspan(offset, a_.key_length);
            row.child = std::to_string(entry.child());
            emit(row);
        }
    }

    // Prints leaf and overflow blocks alike, slot by slot. Unlike branch(), it decodes the slots
    // from the block itself, using the area size and entry length from the analysis.
    void leaf(uint32_t n) {
        const BlockInfo& info = a_.blocks[n];
        ConstBlockBytes bytes = image_.view(n);
        LeafBlock<ConstBlockBytes> view(bytes);
        std::string link = view.has_overflow() ? std::to_string(view.link_word()) : "none";
        if (!csv_) {
            out_ << "\n" << block_name(a_, n) << ": link " << link << "\n";
        } else {
            // CSV has no headings, so the link gets a row of its own before the slots; the slot
            // rows leave the link column empty.
            Row row = block_row(n, info);
            row.kind = "block";
            row.link = link;
            csv_row(row);
        }
        // With an area of 240 bytes and entries of 12, the offsets run 0, 12 and so on to 228,
        // giving 20 slots unless an area end comes first.
        for (uint16_t at = 0; at < a_.area_size; at = uint16_t(at + a_.entry_length)) {
            LeafEntry entry = view.entry(at, a_.key_length);
            Row row = block_row(n, info);
            row.byte = std::to_string(at);
            switch (entry.kind()) {
                case SlotKind::AreaEnd: row.kind = "area-end"; break;
                case SlotKind::Free: row.kind = "free"; break;
                case SlotKind::EndOfIndex: row.kind = "end"; break;
                case SlotKind::Key:
                    row.kind = entry.deleted() ? "deleted" : "key";
                    row.key = image_.block(n).subspan(at, a_.key_length);
                    row.path_slot = byte_text(entry.path_slot());
                    row.record_block = std::to_string(entry.block());
                    // The position of a deleted entry goes through byte_text(), that of a live one
                    // is written as a plain decimal number.
                    row.record_position = entry.deleted() ? byte_text(entry.position())
                                                          : std::to_string(entry.position());
                    break;
            }
            emit(row);
            // The area-end row is printed before the loop stops, so the dump shows where the
            // entries close. Whatever follows in the block is not decoded.
            if (entry.kind() == SlotKind::AreaEnd) break;
        }
    }

    // Fills the columns that the rows of one block have in common. The level is set for branch
    // blocks only, so a leaf's level cell stays empty.
    Row block_row(uint32_t n, const BlockInfo& info) const {
        Row row;
        row.block = n;
        row.role = info.role == BlockRole::Unused ? "unused" : role_name(info.role);
        if (info.role == BlockRole::Branch) row.level = std::to_string(info.level);
        if (info.role == BlockRole::Overflow) row.value = std::to_string(info.chain_head);
        return row;
    }

    // Both formats pass through here for entries and slots. Text prints the record columns as a
    // group, since leaf() sets them together.
    void emit(const Row& row) {
        if (csv_) return csv_row(row);
        out_ << "  byte " << std::setw(3) << row.byte << "  " << std::left << std::setw(8)
             << row.kind << std::right;
        if (!row.key.empty()) out_ << key_text(row.key);
        if (!row.child.empty()) out_ << "  child " << row.child;
        if (!row.record_block.empty())
            out_ << "  slot " << row.path_slot << "  record block " << row.record_block
                 << " position " << row.record_position;
        out_ << "\n";
    }

    // The order here must match the column names written by header(). The key appears twice, as
    // escaped text and as hex; only the value and the escaped key pass through csv_field().
    void csv_row(const Row& row) {
        std::string key = escaped_text(row.key);
        out_ << row.block << ',' << row.role << ',' << row.level << ',' << row.byte << ','
             << row.kind << ',' << csv_field(row.value) << ',' << csv_field(key) << ','
             << hex_text(row.key) << ',' << row.path_slot << ',' << row.record_block << ','
             << row.record_position << ',' << row.child << ',' << row.link << '\n';
    }

    // A field with a comma or a double quote is quoted, its quotes doubled.
    static std::string csv_field(const std::string& text) {
        // For example, a,"b becomes "a,""b" while ab is returned unchanged.
        if (text.find_first_of(",\"") == std::string::npos) return text;
        std::string out = "\"";
        for (char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    }

    const IndexImage& image_;
    const IndexAnalysis& a_;
    bool csv_;
    std::ostream& out_;
    std::vector<int> node_of_block_;
};

}  // namespace

void dump_index(const IndexImage& image, const IndexAnalysis& analysis, DumpFormat format,
                std::ostream& out, const ProgressOutput& progress_output) {
    Dumper dumper(image, analysis, format, out);
    dumper.header();
    // Without a known structure the roles and entry offsets cannot be relied on, so the output
    // ends after the header fields.
    if (!analysis.structure_known()) return;
    Progress progress(progress_output, "dumping", image.block_count());
    // Block numbers start at 1. The count is at most 65535 for an image from load_index_image(),
    // so n cannot wrap.
    for (uint32_t n = 1; n <= image.block_count(); ++n) {
        dumper.block(n);
        // Reports once per 256 blocks to keep the cost low; a file with fewer blocks gets no
        // update from this loop.
        if (n % 256 == 0) progress.update(n);
    }
}

}  // namespace korvante::indextool
