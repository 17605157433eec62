#include "core/data_image.h"

#include <array>
#include <string_view>

#include "kernel/memory_image.h"

namespace korvante::core {

namespace {

// The first bytes of a new data file: the mark "NP", a free-block chain of FFFEh, the file
// kind letter "D" and the random-record template byte 09h.
constexpr std::array<uint8_t, 37> kNewFileTemplate = {
    0x4E, 0x50, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x44, 0x01, 0x00, 0x28, 0x09};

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
    const uint16_t divisors[] = {10000, 1000, 100, 10};
    for (int i = 0; i < 4; ++i)
        memory.write16(ds, uint16_t(kernel::cell::kReportDivisors + 2 * i), divisors[i]);
    memory.write_text(ds, kernel::cell::kFatalLine, kFatalLineImage);
    memory.write_text(ds, kernel::cell::kHexDigits, "0123456789ABCDEF");
    memory.write8(ds, kernel::cell::kNormalAttr, 0x07);
    memory.write8(ds, kernel::cell::kAltAttr, 0x71);
    memory.write_block(ds, kernel::cell::kNewFileTemplate, kNewFileTemplate);
    write_title_screen(memory);
    write_marker(memory, ds, kernel::cell::kDataEndMarker);
    write_marker(memory, kernel::seg::kCode, kernel::code::kCodeEndMarker);
}

}  // namespace korvante::core
