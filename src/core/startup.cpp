/*
 * Brings the emulated process into the state the bootstrap needs: memory blocks, video and country
 * cells, interrupt vectors, the PATH directories and the CPU registers. The results go into data
 * area cells, where later code reads them. A failed memory request ends the program, while missing
 * country information or a missing PATH only leaves defaults or an empty list.
 */
#include "core/startup.h"

#include <string>
#include <string_view>
#include <vector>

#include "dos/bios_data_area.h"
#include "dos/process_block.h"
#include "kernel/memory_image.h"
#include "kernel/runtime.h"

namespace korvante::core {

namespace {

// Leaves the date format cell alone: after a DOS error it keeps its earlier value, and after a
// blank currency field it holds the one DOS gave.
void set_country_defaults(kernel::Runtime& rt) {
    rt.set_data8(kernel::cell::kCurrencySymbol, '$');
    rt.set_data8(kernel::cell::kCurrencySymbol + 1, 0);
    rt.set_data8(kernel::cell::kThousandsSeparator, ',');
    rt.set_data8(kernel::cell::kDecimalSeparator, '.');
}

// The run-time cannot work without its memory; it says so plainly through DOS and stops
// before any module runs. The message ends with "$".
[[noreturn]] void fail_start_up(kernel::Runtime& rt, std::string_view message) {
    // DOS prints from a segment and offset, so the text must first be copied into emulated memory.
    rt.memory.write_text(kernel::seg::kData, kernel::cell::kFreeRoom, message);
    rt.dos.write_dollar_string(kernel::seg::kData, kernel::cell::kFreeRoom);
    rt.dos.terminate(4);
}

// The size is in 16-byte paragraphs counted from the PSP: the distance to the code segment plus
// 1000h, which keeps that segment's full 64 KB inside the block.
void shrink_program_block(kernel::Runtime& rt) {
    const uint16_t psp = rt.dos.psp_segment();
    if (!rt.dos.resize_block(psp, uint16_t(kernel::seg::kCode - psp + 0x1000)).ok())
        fail_start_up(rt, "Not enough memory for the KORVANTE program.\r\n$");
}

void allocate_screen_buffer(kernel::Runtime& rt) {
    auto block = rt.dos.allocate(kernel::seg::kScreenBufferParagraphs);
    if (!block.ok()) fail_start_up(rt, "Not enough memory for the KORVANTE screen buffer.\r\n$");
    rt.set_data16(kernel::cell::kScreenBufferSegment, block.value);
}

// The mode settles both the segment of the video memory and the cursor shape. The cell keeps the
// shape as one word, while the BIOS call takes its halves: 090Dh goes out as 09h and 0Dh.
void detect_adapter(kernel::Runtime& rt) {
    namespace video = dos::text_screen;
    const bool mono = rt.dos.bios().video_mode() == video::kMonochromeMode;
    rt.set_data16(kernel::cell::kVideoSegment,
                  mono ? video::kMonochromeSegment : video::kColourSegment);
    const uint16_t shape = mono ? 0x090D : 0x0407;
    rt.set_data16(kernel::cell::kCursorShape, shape);
    rt.dos.bios().set_cursor_shape(uint8_t(shape >> 8), uint8_t(shape));
}

}  // namespace

// Copes with either layout by skipping zero bytes instead of using fixed offsets after the date
// word. The bytes "$" 0 "," 0 "." and "$" 0 0 0 0 "," 0 "." both give "$", "," and ".".
void apply_country_settings(kernel::Runtime& rt, const dos::Result<dos::CountryBuffer>& info) {
    if (!info.ok()) {
        set_country_defaults(rt);
        return;
    }
    const dos::CountryBuffer& b = info.value;
    rt.set_data16(kernel::cell::kDateFormat, uint16_t(b[0] | (b[1] << 8)));

    // Looks for the symbol's start in bytes 2 to 5 only; if all four are zero, the defaults are
    // used.
    std::size_t i = 2;
    while (i < 6 && b[i] == 0) ++i;
    if (i == 6) {
        set_country_defaults(rt);
        return;
    }
    // The currency symbol runs to its zero byte; only its first two characters are kept.
    uint8_t symbol[2] = {0, 0};
    // The loop goes on after two characters so that i ends on the zero byte. Stopping early would
    // make the rest of a symbol such as "DKK" pass for the thousands separator.
    for (int kept = 0; i < b.size() && b[i] != 0; ++i)
        if (kept < 2) symbol[kept++] = b[i];
    rt.set_data8(kernel::cell::kCurrencySymbol, symbol[0]);
    rt.set_data8(kernel::cell::kCurrencySymbol + 1, symbol[1]);

    // Steps past the byte it returns, so the second call finds the next separator; at the end of
    // the buffer it gives 0.
    auto next_nonzero = [&]() -> uint8_t {
        while (i < b.size() && b[i] == 0) ++i;
        return i < b.size() ? b[i++] : 0;
    };
    rt.set_data8(kernel::cell::kThousandsSeparator, next_nonzero());
    rt.set_data8(kernel::cell::kDecimalSeparator, next_nonzero());
}

// Stores each directory as a length byte and its text, one straight after the other. The count is
// cleared first, so a return without a PATH leaves an empty list.
void build_path_list(kernel::Runtime& rt) {
    rt.set_data16(kernel::cell::kPathCount, 0);
    const uint16_t env = rt.memory.read16(rt.dos.psp_segment(), dos::psp::kEnvironment);

    // The block ends at the first pair of zero bytes.
    constexpr uint16_t kMaxEnvironment = 0x7FFF;
    uint16_t end = 0;
    // One zero byte only separates two strings, so a pair is needed to stop. The limit bounds the
    // scan when no pair turns up.
    while (end < kMaxEnvironment &&
           !(rt.memory.read8(env, end) == 0 && rt.memory.read8(env, uint16_t(end + 1)) == 0))
        ++end;
    std::string block(end, '\0');
    for (uint16_t k = 0; k < end; ++k) block[k] = char(rt.memory.read8(env, k));

    const std::size_t at = block.find("PATH=");
    if (at == std::string::npos) return;
    const std::size_t start = at + 5;
    std::size_t stop = block.find('\0', start);
    // The copy stops before the closing zeros, so a PATH that is the last string has no zero byte
    // after it.
    if (stop == std::string::npos) stop = block.size();
    const std::string_view value = std::string_view(block).substr(start, stop - start);

    uint16_t used = 0;
    uint16_t count = 0;
    std::size_t part_start = 0;
    while (true) {
        std::size_t semi = value.find(';', part_start);
        std::string_view part = value.substr(part_start, semi == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : semi - part_start);
        constexpr uint16_t kSize = kernel::cell::kPathListSize;
        // An added backslash can take used one past kSize, where the plain subtraction would wrap
        // to a huge room.
        const uint16_t room = used >= kSize ? 0 : uint16_t(kSize - used);
        // Counts the length byte but not a backslash still to be added. The first entry that does
        // not fit ends the list, even if a later one is shorter.
        if (part.size() + 1 > room) break;
        std::string entry(part);
        if (entry.empty() || entry.back() != '\\') entry += '\\';
        // The area's spare byte takes a backslash added to an entry that just fits.
        const uint16_t at_offset = uint16_t(kernel::cell::kPathList + used);
        rt.set_data8(at_offset, uint8_t(entry.size()));
        rt.memory.write_text(kernel::seg::kData, uint16_t(at_offset + 1), entry);
        // "C:\DOS" becomes "C:\DOS\", seven characters, so used grows by 8.
        used = uint16_t(used + 1 + entry.size());
        ++count;
        if (semi == std::string_view::npos) break;
        part_start = semi + 1;
    }
    rt.set_data16(kernel::cell::kPathCount, count);
}

void start_up(kernel::Runtime& rt) {
    auto& s = rt.machine.cpu.state;
    s.ds() = kernel::seg::kData;
    rt.set_data16(kernel::cell::kPspSegment, rt.dos.psp_segment());

    // Shrinking comes first because a DOS program may own all free memory, which would leave
    // nothing to allocate.
    shrink_program_block(rt);
    allocate_screen_buffer(rt);
    detect_adapter(rt);
    apply_country_settings(rt, rt.dos.country_info());

    rt.dos.set_vector(0x64, {kernel::seg::kCode, kernel::code::kGateEntry});
    rt.dos.set_vector(0x23, {kernel::seg::kCode, kernel::code::kBreakEntry});

    // This cell holds the address of the pointer cell, not of the register table itself.
    rt.set_data16(kernel::cell::kRegisterPtrAddress, kernel::cell::kRegisterTablePtr);
    // Handle 3 may be closed already; either way it is free for a file afterwards.
    (void)rt.dos.close_handle(3);
    build_path_list(rt);

    s.es() = rt.dos.psp_segment();
    s.ss() = kernel::seg::kStack;
    s.sp() = kernel::kInitialSp;
}

}  // namespace korvante::core
