#pragma once
// What DOS and the BIOS need from the front end: keys, the bell, and a chance to show the
// screen. The terminal and headless front ends in host/ implement it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace korvante::dos {

// A key as the BIOS keyboard service hands it over: ASCII code (00h for extended keys)
// and PC scan code.
struct Key {
    uint8_t ascii = 0;
    uint8_t scan = 0;
    bool operator==(const Key&) const = default;
};

inline constexpr Key kCtrlC{0x03, 0x2E};

class Console {
public:
    virtual ~Console() = default;

    // Blocks until a key is typed and takes it. The headless front end, with its script
    // used up, throws ProgramExit{3} instead of waiting for ever.
    virtual Key wait_key() = 0;
    // The key that wait_key would return next, without taking it, if one is waiting.
    virtual std::optional<Key> peek_key() = 0;
    // A poll of the program (DOS 06h, 0Bh, BIOS 16h/01h, the run-time's POLL_KEY) found no
    // key. `wait` is nonzero when the program does nothing but poll (see
    // dos/keyboard_idle.h): the front end may then wait up to that long for a key rather
    // than let the program spin. Returns whether a key waits now.
    virtual bool after_empty_poll(std::chrono::milliseconds wait) {
        (void)wait;
        return false;
    }
    // DOS "flush the keyboard buffer": discards keys typed ahead. Script keys are typed as
    // the program asks for them, so the headless front end keeps them.
    virtual void flush_keys() = 0;
    virtual void bell() = 0;
    // Brings the front end's picture of video memory up to date. DOS calls it before every
    // key wait; the host calls it at a steady rate while module code runs.
    virtual void present() = 0;
    // Lets up to `duration` of real time pass while a service waits on the clock, and may
    // return early when a key is typed (it stays in the keyboard). A front end that shows
    // the screen keeps it up to date meanwhile.
    virtual void idle(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
};

}  // namespace korvante::dos
