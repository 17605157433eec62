#pragma once
// The BIOS services the run-time and module code use: video (INT 10h), keyboard
// (INT 16h) and the time-of-day clock (INT 1Ah). The front ends read the video state
// from here to draw the screen.

#include <cstdint>
#include <memory>
#include <optional>

#include "dos/console.h"
#include "dos/settings.h"
#include "machine/machine.h"

namespace korvante::dos {

struct CursorState {
    uint8_t row = 0;
    uint8_t column = 0;
    uint8_t start_line = 6;  // bit 5 (20h) or bit 4 (10h) of the start line hides it
    uint8_t end_line = 7;
    bool visible() const { return (start_line & 0x30) == 0 && start_line <= end_line; }
    bool operator==(const CursorState&) const = default;
};

class Clock;

class Bios {
public:
    Bios(machine::Machine& machine, Console& console, const Settings& settings);
    ~Bios();
    Bios(const Bios&) = delete;
    Bios& operator=(const Bios&) = delete;

    // Writes the BIOS data area and attaches the CRT status port (03DAh or 03BAh), whose
    // retrace bits change on every read so that polling loops end.
    void install();

    // Video.
    uint8_t video_mode() const;            // 10h/0Fh: 7 on a monochrome adapter, else 3
    uint16_t video_segment() const;        // B000h or B800h
    void set_cursor_shape(uint8_t start_line, uint8_t end_line);        // 10h/01h
    void set_cursor_position(uint8_t page, uint8_t row, uint8_t column);  // 10h/02h
    CursorState cursor() const;                                          // 10h/03h
    // 10h/06h (up) and 07h (down): lines = 0 clears the window.
    void scroll_window(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                       uint8_t bottom, uint8_t right);
    void write_char_attr(uint8_t character, uint8_t attribute, uint16_t count);  // 10h/09h
    void teletype(uint8_t character);                                            // 10h/0Eh

    // Keyboard.
    Key read_key();                 // 16h/00h: waits
    // 16h/01h, and every other poll of the keyboard: the waiting key, not taken. A program
    // that does nothing but poll an empty keyboard is made to wait for input briefly at
    // each poll (dos/keyboard_idle.h); such a wait ends the CPU's slice, so that the host
    // does its work between slices as it would otherwise.
    std::optional<Key> poll_key();

    // Clock.
    uint32_t ticks();               // 1Ah/00h: a reading of the program's
    // Brings the tick count in the data area up to date, for module code that reads it
    // there (between slices of its code); not a reading of the program's.
    void refresh_tick_count();
    bool midnight_passed();         // the 1Ah/00h rollover flag, cleared by reading
    void set_ticks(uint32_t ticks); // 1Ah/01h
    Clock& clock() { return *clock_; }

    machine::Machine& machine() { return machine_; }

private:
    machine::Machine& machine_;
    Console& console_;
    const Settings& settings_;
    std::unique_ptr<Clock> clock_;
    struct State;
    std::unique_ptr<State> state_;

    uint32_t update_tick_count();
};

}  // namespace korvante::dos
