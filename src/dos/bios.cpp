#include "dos/bios.h"

#include <algorithm>

#include "dos/bios_data_area.h"
#include "dos/clock.h"
#include "dos/keyboard_idle.h"

namespace korvante::dos {

using namespace text_screen;

struct Bios::State {
    explicit State(const machine::Cpu& cpu) : idle(cpu) {}

    // Reads of the CRT status port alternate between "in retrace" and "displaying", so a
    // loop that waits for either state ends at its next read.
    bool in_retrace = false;
    KeyboardIdle idle;
    uint64_t clock_reads = 0;
};

Bios::Bios(machine::Machine& machine, Console& console, const Settings& settings)
    : machine_(machine), console_(console), settings_(settings),
      clock_(std::make_unique<Clock>(machine.cpu, settings.fixed_clock_seconds,
                                     settings.start_date)),
      state_(std::make_unique<State>(machine.cpu)) {}

Bios::~Bios() = default;

void Bios::install() {
    auto& m = machine_.memory;
    const bool mono = settings_.monochrome;
    const uint16_t b = kBiosDataSegment;
    m.fill(b, 0, 0x100, 0);
    // Equipment: one diskette drive absent, 80x25 colour (10b) or monochrome (11b) video.
    m.write16(b, bda::kEquipment, uint16_t(mono ? 0x0030 : 0x0020));
    m.write16(b, bda::kMemorySizeKb, 640);
    m.write16(b, bda::kKeyBufferHead, bda::kKeyBuffer);
    m.write16(b, bda::kKeyBufferTail, bda::kKeyBuffer);
    m.write16(b, bda::kKeyBufferStart, bda::kKeyBuffer);
    m.write16(b, bda::kKeyBufferEnd, uint16_t(bda::kKeyBuffer + 32));
    m.write8(b, bda::kVideoMode, mono ? kMonochromeMode : kColourMode);
    m.write16(b, bda::kColumns, kColumns);
    m.write16(b, bda::kPageSize, kPageBytes);
    m.write16(b, bda::kPageOffset, 0);
    m.write8(b, bda::kActivePage, 0);
    m.write16(b, bda::kCrtcPort, uint16_t(mono ? 0x03B4 : 0x03D4));
    m.write8(b, bda::kModeControl, 0x29);
    m.write8(b, bda::kRowsMinusOne, kRows - 1);
    m.write16(b, bda::kCharHeight, uint16_t(mono ? 14 : 16));
    set_cursor_shape(mono ? 0x0B : 0x06, mono ? 0x0C : 0x07);

    const uint16_t video = video_segment();
    // Mode 7 has one page; the colour adapter's pages are all cleared.
    const uint16_t cells = uint16_t(mono ? kPageBytes / 2 : kPageBytes / 2 * kPages);
    for (uint16_t cell = 0; cell < cells; ++cell) {
        m.write8(video, uint16_t(cell * 2), kBlank);
        m.write8(video, uint16_t(cell * 2 + 1), kNormalAttr);
    }

    const uint16_t port = mono ? kMonochromeStatusPort : kColourStatusPort;
    machine_.ports.attach(port, [this](uint16_t) -> uint8_t {
        state_->in_retrace = !state_->in_retrace;
        // Bit 0: display disabled (horizontal or vertical retrace); bit 3: vertical retrace.
        return state_->in_retrace ? 0x09 : 0x00;
    });
    refresh_tick_count();
}

uint8_t Bios::video_mode() const { return settings_.monochrome ? kMonochromeMode : kColourMode; }

uint16_t Bios::video_segment() const {
    return settings_.monochrome ? kMonochromeSegment : kColourSegment;
}

void Bios::set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    machine_.memory.write8(kBiosDataSegment, bda::kCursorStartLine, start_line);
    machine_.memory.write8(kBiosDataSegment, bda::kCursorEndLine, end_line);
}

void Bios::set_cursor_position(uint8_t page, uint8_t row, uint8_t column) {
    if (page >= kPages) return;
    const uint16_t at = uint16_t(bda::kCursorPositions + page * 2);
    machine_.memory.write8(kBiosDataSegment, at, column);
    machine_.memory.write8(kBiosDataSegment, uint16_t(at + 1), row);
}

CursorState Bios::cursor() const {
    const auto& m = machine_.memory;
    CursorState c;
    c.column = m.read8(kBiosDataSegment, bda::kCursorPositions);
    c.row = m.read8(kBiosDataSegment, bda::kCursorPositions + 1);
    c.start_line = m.read8(kBiosDataSegment, bda::kCursorStartLine);
    c.end_line = m.read8(kBiosDataSegment, bda::kCursorEndLine);
    return c;
}

void Bios::scroll_window(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                         uint8_t bottom, uint8_t right) {
    bottom = std::min<uint8_t>(bottom, kRows - 1);
    right = std::min<uint8_t>(right, kColumns - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines == 0 || lines >= height) lines = uint8_t(height);  // clears the window
    auto& m = machine_.memory;
    const uint16_t video = video_segment();
    auto at = [](int row, int column) { return uint16_t((row * kColumns + column) * 2); };
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : bottom - i;
        const int source = up ? row + lines : row - lines;
        const bool from_window = up ? source <= bottom : source >= top;
        for (int column = left; column <= right; ++column) {
            if (from_window) {
                m.write16(video, at(row, column), m.read16(video, at(source, column)));
            } else {
                m.write8(video, at(row, column), kBlank);
                m.write8(video, uint16_t(at(row, column) + 1), attribute);
            }
        }
    }
}

void Bios::write_char_attr(uint8_t character, uint8_t attribute, uint16_t count) {
    const CursorState c = cursor();
    auto& m = machine_.memory;
    const uint16_t video = video_segment();
    const uint16_t first = uint16_t(std::min<int>(c.row, kRows - 1) * kColumns +
                                    std::min<int>(c.column, kColumns - 1));
    // The BIOS writes on through the following rows; nothing is written past the page.
    const uint16_t last = uint16_t(std::min<int>(first + count, kCells));
    for (uint16_t cell = first; cell < last; ++cell) {
        m.write8(video, uint16_t(cell * 2), character);
        m.write8(video, uint16_t(cell * 2 + 1), attribute);
    }
}

void Bios::teletype(uint8_t character) {
    CursorState c = cursor();
    auto& m = machine_.memory;
    const uint16_t video = video_segment();
    int row = std::min<int>(c.row, kRows - 1);
    int column = std::min<int>(c.column, kColumns - 1);
    switch (character) {
    case 0x07:
        console_.bell();
        return;
    case 0x08:
        if (column > 0) --column;
        break;
    case 0x0A:
        ++row;
        break;
    case 0x0D:
        column = 0;
        break;
    default:
        m.write8(video, uint16_t((row * kColumns + column) * 2), character);
        if (++column == kColumns) {
            column = 0;
            ++row;
        }
        break;
    }
    if (row == kRows) {
        // The new line takes the attribute of the cell the cursor leaves.
        const uint8_t attribute =
            m.read8(video, uint16_t(((kRows - 1) * kColumns + std::min(column, kColumns - 1)) * 2 + 1));
        scroll_window(true, 1, attribute, 0, 0, kRows - 1, kColumns - 1);
        row = kRows - 1;
    }
    set_cursor_position(0, uint8_t(row), uint8_t(column));
}

Key Bios::read_key() {
    console_.present();
    return console_.wait_key();
}

std::optional<Key> Bios::poll_key() {
    KeyboardIdle& idle = state_->idle;
    if (const std::optional<Key> k = console_.peek_key()) {
        idle.key_found();
        return k;
    }
    std::chrono::milliseconds wait{0};
    if (idle.empty_poll(state_->clock_reads) && settings_.idle_wait.count() > 0)
        // Nothing the program can see changes before the next tick, so on the host's clock
        // the wait lasts until then (a key ends it at once). The fixed clock moves on by
        // the wait itself, in its usual steps.
        wait = clock_->fixed() ? settings_.idle_wait : clock_->until_next_tick();
    const bool typed = console_.after_empty_poll(wait);
    if (wait.count() > 0) {
        // The fixed clock follows the work done, and waiting is work of its own, so that
        // a loop that waits for a key or a time sees the time pass, in repeatable steps.
        if (clock_->fixed()) clock_->sleep(wait);
        // Module code may time its wait by the tick count in the data area, and the host
        // has its own work between slices (drawing the screen, the printer).
        refresh_tick_count();
        machine_.cpu.request_stop();
    }
    if (!typed) return std::nullopt;
    idle.key_found();
    return console_.peek_key();
}

uint32_t Bios::ticks() {
    ++state_->clock_reads;
    return update_tick_count();
}

void Bios::refresh_tick_count() { (void)update_tick_count(); }

uint32_t Bios::update_tick_count() {
    const uint32_t now = clock_->ticks();
    machine_.memory.write16(kBiosDataSegment, bda::kTickCount, uint16_t(now));
    machine_.memory.write16(kBiosDataSegment, bda::kTickCount + 2, uint16_t(now >> 16));
    return now;
}

bool Bios::midnight_passed() { return clock_->take_midnight(); }

void Bios::set_ticks(uint32_t ticks) {
    clock_->set_ticks(ticks);
    refresh_tick_count();
}

}  // namespace korvante::dos
