#include "kernel/program_end.h"

#include <cstdio>

#include "dos/bios_data_area.h"
#include "kernel/errors.h"
#include "kernel/memory_image.h"
#include "kernel/runtime.h"

namespace korvante::kernel {

namespace {

constexpr uint8_t kNormalAttribute = 0x07;
constexpr uint8_t kLastRow = 24, kLastColumn = 79;

// Offsets inside the fatal line.
constexpr uint16_t kCodeField = cell::kFatalLine + 6;
constexpr uint16_t kNumberField = cell::kFatalLine + 9;
constexpr uint16_t kOffsetField = cell::kFatalLine + 15;

void put_hex_byte(Runtime& rt, uint16_t at, uint8_t value) {
    rt.set_data8(at, rt.data8(uint16_t(cell::kHexDigits + (value >> 4))));
    rt.set_data8(uint16_t(at + 1), rt.data8(uint16_t(cell::kHexDigits + (value & 0x0F))));
}

void clear_screen(Runtime& rt, bool scroll_up) {
    auto& bios = rt.dos.bios();
    bios.scroll_window(scroll_up, 0, kNormalAttribute, 0, 0, kLastRow, kLastColumn);
    bios.set_cursor_position(0, 0, 0);
}

}  // namespace

void fatal_report(Runtime& rt, uint8_t code) {
    put_hex_byte(rt, kCodeField, code);
    rt.set_data8(kCodeField + 2, ' ');

    // Five decimal digits by successive division with the divisor cells.
    uint16_t number = rt.data16(cell::kReportNumber);
    for (int i = 0; i < 4; ++i) {
        // The divisor cells share their bytes with registers 9-15 of a table left at its
        // first place, so a module may have changed them: never divide by zero, and keep
        // each field a digit.
        const uint16_t divisor = rt.data16(uint16_t(cell::kReportDivisors + 2 * i));
        uint16_t digit = 0;
        if (divisor != 0) {
            digit = uint16_t(number / divisor);
            number = uint16_t(number % divisor);
        }
        rt.set_data8(uint16_t(kNumberField + i), uint8_t('0' + digit % 10));
    }
    rt.set_data8(kNumberField + 4, uint8_t('0' + number % 10));
    rt.set_data8(kNumberField + 5, ' ');

    put_hex_byte(rt, kOffsetField, uint8_t(rt.gate.call_offset >> 8));
    put_hex_byte(rt, kOffsetField + 2, uint8_t(rt.gate.call_offset));

    clear_screen(rt, /*scroll_up=*/false);
    rt.dos.write_dollar_string(seg::kData, cell::kFatalLine);
    exit_program(rt, 4);
}

void exit_program(Runtime& rt, uint8_t exit_code) {
    auto& bios = rt.dos.bios();
    if (bios.video_mode() == dos::text_screen::kMonochromeMode)
        bios.set_cursor_shape(0x0B, 0x0C);
    else
        bios.set_cursor_shape(0x06, 0x07);
    rt.dos.terminate(exit_code);
}

ServiceResult exit_statement(OperandStream&, Runtime& rt) {
    clear_screen(rt, /*scroll_up=*/true);
    exit_program(rt, 0);
}

void break_handler(Runtime& rt) {
    // The screen shows only the report line; a Linux user learns why it is there.
    char notice[96];
    std::snprintf(notice, sizeof notice,
                  "Ctrl-C (the break key) ended the application: \"ERROR %02X\" on the screen, "
                  "exit status 4",
                  ERR_BREAK);
    rt.notices.emplace_back(notice);
    fatal_report(rt, ERR_BREAK);
}

}  // namespace korvante::kernel
