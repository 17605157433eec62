/*
 * Cuts the bytes of a module file into a header, a data block and a code block, and checks whether
 * the run-time could load them where the header says. parse_module takes whatever is there and
 * does not fail: a short file leaves shorter blocks, and header_problems finds the shortage by
 * comparing their sizes with the header's lengths. The byte and word lookups take segment offsets,
 * not file positions, and give nothing where the file holds no byte.
 */
#include "module_view/module_image.h"

#include <algorithm>

#include "kernel/memory_image.h"
#include "module_view/disassembler.h"

namespace korvante::inspect {

namespace {

constexpr std::size_t kHeaderSize = 8;

std::optional<uint8_t> block_byte(const std::vector<uint8_t>& block, uint16_t load,
                                  uint16_t offset) {
    // The 16-bit wrap lets one comparison cover both ends: with load 194Eh, offset 194Dh gives
    // index FFFFh, beyond any block. A block that passes FFFFh goes on at offset 0.
    const uint16_t index = uint16_t(offset - load);
    if (index >= block.size()) return std::nullopt;
    return block[index];
}

// end is exclusive and must be above first, so callers rule out an empty block beforehand.
std::string range(uint32_t first, uint32_t end) {
    return hex_number(first) + "-" + hex_number(end - 1);
}

// A block that runs over its end marker: the run-time loads it (it never reads the
// marker), but the module then writes where no module is meant to.
void check_marker(std::vector<std::string>& problems, const char* name, uint16_t load,
                  uint16_t length, uint16_t marker) {
    // Summed in 32 bits: FD00h + 400h is 10100h, while a 16-bit sum of 100h would seem to lie
    // below the marker.
    const uint32_t end = uint32_t(load) + length;
    if (length == 0 || end <= marker) return;
    problems.push_back(std::string("the ") + name + " block (" + range(load, end) + ") runs past " +
                       hex_number(marker - 1u) + ", over the end marker at " + hex_number(marker) +
                       " (the run-time loads it and never reads the marker)");
}

}  // namespace

std::optional<uint8_t> ModuleImage::data_byte(uint16_t offset) const {
    return block_byte(data, header.data_load_offset, offset);
}

std::optional<uint8_t> ModuleImage::code_byte(uint16_t offset) const {
    return block_byte(code, header.code_load_offset, offset);
}

std::optional<uint16_t> ModuleImage::data_word(uint16_t offset) const {
    const auto low = data_byte(offset), high = data_byte(uint16_t(offset + 1));
    // Half a word counts as none, so a word that straddles the end of the block is not made up
    // from one byte.
    if (!low || !high) return std::nullopt;
    return uint16_t(*low | *high << 8);
}

ModuleImage parse_module(std::span<const uint8_t> file) {
    ModuleImage m;
    m.file_size = file.size();
    if (file.size() < kHeaderSize) return m;
    auto word = [&](std::size_t at) { return uint16_t(file[at] | file[at + 1] << 8); };
    m.has_header = true;
    m.header.data_load_offset = word(0);
    m.header.data_length = word(2);
    m.header.code_load_offset = word(4);
    m.header.code_length = word(6);
    std::size_t at = kHeaderSize;
    // Copies up to count bytes and moves on, so the calls must follow the file's order. at never
    // passes the file's end: 108 bytes with a data length of 150 give 100 data bytes, no code and
    // nothing trailing.
    auto take = [&](std::size_t count) {
        const std::size_t n = std::min(count, file.size() - at);
        std::vector<uint8_t> bytes(file.begin() + std::ptrdiff_t(at),
                                   file.begin() + std::ptrdiff_t(at + n));
        at += n;
        return bytes;
    };
    m.data = take(m.header.data_length);
    m.code = take(m.header.code_length);
    m.trailing = file.size() - at;
    return m;
}

std::vector<std::string> header_problems(const ModuleImage& m) {
    std::vector<std::string> problems;
    if (!m.has_header) {
        problems.push_back("the file holds " + std::to_string(m.file_size) +
                           " bytes, fewer than the 8 of a module header: the run-time "
                           "refuses to load it");
        return problems;
    }
    const core::ModuleHeader& h = m.header;
    // A file that ends inside the data block has no code bytes either, so only the first shortage
    // is reported.
    if (m.data.size() < h.data_length)
        problems.push_back("the file ends " + std::to_string(m.data.size()) +
                           " bytes into the data block of " + std::to_string(h.data_length) +
                           ": the run-time refuses to load it");
    else if (m.code.size() < h.code_length)
        problems.push_back("the file ends " + std::to_string(m.code.size()) +
                           " bytes into the code block of " + std::to_string(h.code_length) +
                           ": the run-time refuses to load it");
    // The markers matter only for a module that gets loaded, so they are checked only when the
    // areas raise no fault.
    if (const auto fault = core::module_area_fault(h))
        problems.push_back("the run-time refuses to load it: " + *fault);
    else {
        check_marker(problems, "data", h.data_load_offset, h.data_length,
                     kernel::cell::kDataEndMarker);
        check_marker(problems, "code", h.code_load_offset, h.code_length,
                     kernel::code::kCodeEndMarker);
    }
    if (h.code_length == 0)
        problems.push_back("the code block is empty: the entry point " +
                           hex_number(h.code_load_offset) + " runs whatever lies there");
    return problems;
}

}  // namespace korvante::inspect
