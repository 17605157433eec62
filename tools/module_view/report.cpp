/*
 * Prints the text report on one module: the header with its warnings, the code listing, then the
 * descriptors and file control blocks that the statements name. write_report walks the code once,
 * and the listing and the tables after it draw on that same CodeWalk. The walk says where
 * instructions start, while the bytes come from the ModuleImage. A byte the module does not hold
 * appears as 00 or as a remark and does not stop the report.
 */
#include "module_view/report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "datafile/file_control_block.h"
#include "kernel/memory_image.h"
#include "module_view/code_walk.h"
#include "module_view/disassembler.h"
#include "module_view/statement_decoder.h"
#include "values/var_descriptor.h"

namespace korvante::inspect {

namespace {

constexpr std::size_t kBytesShown = 8;  // bytes of an item shown in the listing
constexpr std::size_t kRepeatRun = 16;  // a run of one byte value this long is one line

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Gives a column of fixed width, 26 characters, so that the text after it lines up. Three bytes
// take 9 characters and 17 spaces; ten bytes show the first eight and "..".
std::string byte_column(const ModuleImage& m, uint16_t offset, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < std::min(length, kBytesShown); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", m.code_byte(uint16_t(offset + i)).value_or(0));
        text += b;
    }
    text += length > kBytesShown ? ".." : "";
    text.resize(3 * kBytesShown + 2, ' ');
    return text;
}

// Without a header only the title is written; the reason follows as a warning from write_report.
void write_header(std::ostream& out, const ModuleImage& m) {
    out << "Header\n";
    if (!m.has_header) return;
    const core::ModuleHeader& h = m.header;
    auto block = [&](const char* name, uint16_t load, uint16_t length, uint16_t first,
                     uint32_t limit) {
        out << "  " << name << " block  load offset " << hex_number(load) << ", "
            << length << " bytes";
        // An empty block has no last byte, so its range is left out. The mask wraps the end as the
        // segment does: load FFF0h with 20h bytes ends at 0Fh.
        if (length) out << " (" << hex_number(load) << "-" << hex_number((load + length - 1u) & 0xFFFFu) << ")";
        out << "; its area is " << hex_number(first) << "-" << hex_number(limit - 1) << "\n";
    };
    block("data", h.data_load_offset, h.data_length, kernel::cell::kModuleDataStart,
          kernel::cell::kDataEndMarker);
    block("code", h.code_load_offset, h.code_length, kernel::code::kModuleCodeStart,
          kernel::code::kCodeEndMarker);
    out << "  entry point " << hex_number(h.code_load_offset) << "\n";
    if (m.trailing)
        out << "  " << m.trailing << " bytes follow the code block; the loader does not read them\n";
}

// Bytes that control never reaches, a line of up to eight, long runs of one value as one.
void write_unreached(std::ostream& out, const ModuleImage& m, uint32_t from, uint32_t to) {
    // from and to are indexes into the code block, not segment offsets, and to must not exceed its
    // size because m.code is read unchecked.
    const uint16_t load = m.header.code_load_offset;
    uint32_t at = from;
    while (at < to) {
        const uint8_t value = m.code[at];
        uint32_t run = at;
        while (run < to && m.code[run] == value) ++run;
        const uint16_t offset = uint16_t(load + at);
        // Runs are measured only from the start of a line. Three mixed bytes before 20 zeros make
        // a line of eight, and the 15 zeros left are too few to be folded.
        if (run - at >= kRepeatRun) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", value);
            out << "  " << hex4(offset) << "  " << std::string(3 * kBytesShown + 2, ' ')
                << "(" << run - at << " bytes of " << b << "h, not reached)\n";
            at = run;
            continue;
        }
        const uint32_t end = std::min<uint32_t>(to, at + kBytesShown);
        out << "  " << hex4(offset) << "  " << byte_column(m, offset, end - at)
            << "(not reached)\n";
        at = end;
    }
}

void write_code(std::ostream& out, const ModuleImage& m, const CodeWalk& walk) {
    out << "\nCode, walked from the entry point\n";
    if (m.code.empty()) {
        out << "  (no code)\n";
        return;
    }
    const uint16_t load = m.header.code_load_offset;
    std::vector<const CodeItem*> items;
    for (const auto& [offset, item] : walk.items) items.push_back(&item);
    // Orders items by their place in the block, not by offset, which matters when the block wraps:
    // with load FFF0h, offset 0002h has index 12h and follows FFFEh at 0Eh.
    auto index = [load](const CodeItem* item) { return uint32_t(uint16_t(item->offset - load)); };
    std::sort(items.begin(), items.end(),
              [&](const CodeItem* a, const CodeItem* b) { return index(a) < index(b); });

    // A run of one-byte instructions of one kind (NOP filler) is listed as one line.
    auto same_filler = [&](std::size_t i) {
        const CodeItem* a = items[i - 1];
        const CodeItem* b = items[i];
        // A later item with a note, or one that is an entry, ends the run, since folding it would
        // hide its warning or its mark. The first item of a run may have either, because its own
        // line is printed. i must be at least 1.
        return a->length == 1 && b->length == 1 && a->text == b->text && b->notes.empty() &&
               index(b) == index(a) + 1 && !walk.entries.count(b->offset);
    };
    uint32_t printed = 0;  // index of the first byte not yet listed
    for (std::size_t i = 0; i < items.size(); ++i) {
        const CodeItem* item = items[i];
        const uint32_t at = index(item);
        // Bytes between the end of what is listed and this item belong to no instruction.
        if (at > printed) write_unreached(out, m, printed, at);
        const bool entry = walk.entries.count(item->offset) > 0;
        std::size_t run = 1;
        while (i + run < items.size() && same_filler(i + run)) ++run;
        // Fewer than four alike are listed one by one.
        if (run < kRepeatRun / 4) run = 1;
        out << (entry ? "> " : "  ") << hex4(item->offset) << "  "
            << byte_column(m, item->offset, item->length) << item->text;
        if (run > 1) out << " (" << run << " times, to " << hex4(uint16_t(item->offset + run - 1)) << ")";
        out << "\n";
        // An item at index 10 of length 3 sets printed to 13, so one starting at 11 overlaps it
        // and gets the note.
        if (at < printed)
            out << "        note: starts inside the item above (the code is read two ways)\n";
        for (const std::string& note : item->notes) out << "        warning: " << note << "\n";
        // max keeps a short overlapping item from moving printed back, which would list bytes
        // twice; min keeps it inside the block. Adding run - 1 is right because a run longer than
        // one holds only one-byte items.
        printed = std::max(printed, std::min<uint32_t>(at + uint32_t(run - 1) + item->length,
                                                       uint32_t(m.code.size())));
        // Skips the folded items; the loop's own step accounts for the last one.
        i += run - 1;
    }
    if (printed < m.code.size()) write_unreached(out, m, printed, uint32_t(m.code.size()));

    if (!walk.outside.empty()) {
        out << "\nTargets outside the code block (not followed)\n";
        for (const auto& [target, why] : walk.outside)
            out << "  " << hex_number(target) << "  " << why << "\n";
    }
}

std::string descriptor_line(const ModuleImage& m, uint16_t address) {
    namespace desc = values::desc;
    const auto type = m.data_byte(uint16_t(address + desc::kTypeFlags)),
               length = m.data_byte(uint16_t(address + desc::kLength));
    const auto offset = m.data_word(uint16_t(address + desc::kDataOffset));
    // The three fields are needed together, so a descriptor only partly in the data block is not
    // decoded.
    if (!type || !length || !offset) return "outside the data block";
    std::string text;
    const unsigned decimals = *type & values::kDecimalsMask;
    if (*type & values::DESC_SCREEN) {
        // For a screen field the offset word is a position, column in the low byte and row in the
        // high: 0A05h is column 5, row 10.
        text = "screen  column " + std::to_string(*offset & 0xFF) + ", row " +
               std::to_string(*offset >> 8);
    } else {
        text = std::string((*type & values::DESC_NUMERIC) ? "number" : "text  ") + "  text at " +
               hex_number(*offset);
    }
    text += ", length " + std::to_string(*length);
    if (*type & values::DESC_NUMERIC)
        text += ", numeric with " + std::to_string(decimals) + " decimals";
    else if (decimals)
        text += ", low nibble " + std::to_string(decimals);
    if (*type & values::DESC_AUTO_EXIT) text += ", auto exit";
    if (*type & 0x10) text += ", flag 10h";
    // Only a field that is not on the screen has an address to read text from, and a length of
    // zero leaves nothing to quote.
    if (!(*type & values::DESC_SCREEN) && *length) {
        std::vector<uint8_t> bytes;
        for (unsigned i = 0; i < *length; ++i) {
            const auto b = m.data_byte(uint16_t(*offset + i));
            // One missing byte drops the whole text; what was gathered about the descriptor is
            // still returned.
            if (!b) return text + ", its text outside the data block";
            bytes.push_back(*b);
        }
        text += ": " + quoted(bytes);
    }
    return text;
}

void write_descriptors(std::ostream& out, const ModuleImage& m, const CodeWalk& walk) {
    out << "\nDescriptors named by the statements\n";
    if (walk.descriptors.empty()) out << "  (none)\n";
    for (uint16_t address : walk.descriptors)
        out << "  " << hex_number(address) << "  " << descriptor_line(m, address) << "\n";
}

std::string file_block_line(const ModuleImage& m, uint16_t address) {
    namespace fcb_at = datafile::fcb;
    constexpr std::size_t kExtension = 8;  // of the name field's eleven characters
    // The fields shown, up to and including the state byte.
    std::vector<uint8_t> fcb;
    // The fields used below are indexed without a check, so each must lie at or before the state
    // byte. A block that is cut short anywhere up to there is not decoded.
    for (unsigned i = 0; i <= fcb_at::state; ++i) {
        const auto b = m.data_byte(uint16_t(address + i));
        if (!b) return "outside the data block";
        fcb.push_back(*b);
    }
    std::string name;
    // kExtension is used directly as an index into the block, which holds only while the name
    // field starts at offset 0. Blanks are dropped: "STOCK   DAT" becomes STOCK.DAT.
    for (std::size_t i = fcb_at::name; i < kExtension; ++i)
        if (fcb[i] != ' ') name += char(fcb[i]);
    // The first extension character decides on the dot, so a name with a blank extension gets
    // none.
    if (fcb[kExtension] != ' ') name += '.';
    for (std::size_t i = kExtension; i < fcb_at::kNameLength; ++i)
        if (fcb[i] != ' ') name += char(fcb[i]);
    const uint8_t state = fcb[fcb_at::state];
    std::string text = quoted(std::vector<uint8_t>(name.begin(), name.end()));
    // The link word, low byte first, is shown only for an index file.
    text += (state & datafile::FCB_INDEX)
                ? ", index file of the data file at " +
                      hex_number(uint16_t(fcb[fcb_at::link] | fcb[fcb_at::link + 1] << 8))
                : ", data file";
    // The top bit is not part of the slot number: 83h is shown as slot 3.
    text += ", path slot " + std::to_string(fcb[fcb_at::path_slot] & 0x7F);
    struct Flag {
        uint8_t bit;
        const char* name;
    };
    constexpr Flag kFlags[] = {{datafile::FCB_NO_CACHE, "no cache"},
                               {datafile::FCB_NO_TABS, "no tabs"},
                               {datafile::FCB_OWN_BUFFER, "own buffer"},
                               {datafile::FCB_RAW, "raw"},
                               {datafile::FCB_RANDOM, "random"}};
    // The flags are independent bits, so several can be named, in the table's order.
    for (const Flag& f : kFlags)
        if (state & f.bit) text += std::string(", ") + f.name;
    return text;
}

void write_file_blocks(std::ostream& out, const ModuleImage& m, const CodeWalk& walk) {
    // Unlike the descriptors, which print "(none)", this section is left out when empty.
    if (walk.file_blocks.empty()) return;
    out << "\nFile control blocks named by the statements\n";
    for (uint16_t address : walk.file_blocks)
        out << "  " << hex_number(address) << "  " << file_block_line(m, address) << "\n";
}

}  // namespace

// Returns false if header_problems found anything, a marker warning on a loadable module included;
// warnings noted in the code listing do not count.
bool write_report(std::ostream& out, const std::string& name, const ModuleImage& m) {
    out << "Module " << name << ", " << m.file_size << " bytes\n\n";
    write_header(out, m);
    const auto problems = header_problems(m);
    for (const std::string& p : problems) out << "  warning: " << p << "\n";
    // The code is walked even when the module would be refused, using the bytes the file does
    // hold; only a missing header leaves nothing to walk.
    if (m.has_header) {
        const CodeWalk walk = walk_code(m);
        write_code(out, m, walk);
        write_descriptors(out, m, walk);
        write_file_blocks(out, m, walk);
    }
    return problems.empty();
}

}  // namespace korvante::inspect
