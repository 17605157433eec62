/*
 * Fills the emulated data segment with its starting contents through writes at fixed offsets:
 * single cells first, then the larger areas through their own writers, and last an end marker in
 * the data segment and another in the code segment.
 */
#include "core/data_image.h"

#include <string_view>

#include "datafile/block_buffers.h"
#include "fileservice/new_file_template.h"
#include "kernel/memory_image.h"

namespace korvante::core {

namespace {

// The length comes from the cell constant and not from the literal, so a change to either needs
// the other changed with it.
constexpr std::string_view kFatalLineImage{"ERROR                \x07$",
                                           kernel::cell::kFatalLineLength};
static_assert(kFatalLineImage.size() == 23);

void write_marker(machine::Memory& memory, uint16_t segment, uint16_t offset) {
    memory.write_text(segment, offset,
                      std::string_view(kernel::kEndMarkerText, kernel::kEndMarkerLength));
}

}  // namespace

void write_data_image(machine::Memory& memory) {
    const uint16_t ds = kernel::seg::kData;
    memory.write_text(ds, kernel::cell::kModuleExtension, "OLY     ");
    memory.write16(ds, kernel::cell::kRegisterTablePtr, kernel::cell::kInitialRegisterTable);
    // Stored as words two bytes apart, highest first: 10000 at +0, 1000 at +2, 100 at +4, 10 at
    // +6.
    const uint16_t divisors[] = {10000, 1000, 100, 10};
    for (int i = 0; i < 4; ++i)
        memory.write16(ds, uint16_t(kernel::cell::kReportDivisors + 2 * i), divisors[i]);
    memory.write_text(ds, kernel::cell::kFatalLine, kFatalLineImage);
    memory.write_text(ds, kernel::cell::kHexDigits, "0123456789ABCDEF");
    memory.write8(ds, kernel::cell::kNormalAttr, 0x07);
    memory.write8(ds, kernel::cell::kAltAttr, 0x71);
    fileservice::write_new_file_template(memory);
    datafile::write_file_buffers_image(memory);
    write_title_screen(memory);
    write_marker(memory, ds, kernel::cell::kDataEndMarker);
    write_marker(memory, kernel::seg::kCode, kernel::code::kCodeEndMarker);
}

}  // namespace korvante::core
