// A picture of the screen, and the look in place that tells whether the screen still is
// that picture: what lets a front end skip a frame in which nothing changed.

#include "host/screen_snapshot.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/application.h"
#include "host/headless_console.h"

namespace korvante::host {
namespace {

TEST(ScreenSnapshot, TheLookInPlaceSeesEveryChangeACopyWouldShow) {
    HeadlessConsole console({});
    core::Application app(core::ApplicationOptions{}, console);
    app.start_up();
    machine::Memory& memory = app.machine().memory;
    dos::Bios& bios = app.bios();
    const auto video_byte = [&](int cell, int byte, uint8_t value) {
        memory.write8(bios.video_segment(), uint16_t(cell * 2 + byte), value);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the first cell's character", [&] { video_byte(0, 0, 'x'); }},
        {"the last cell's attribute", [&] { video_byte(80 * 25 - 1, 1, 0x1E); }},
        {"a cell in the middle", [&] { video_byte(12 * 80 + 40, 0, 0xB3); }},
        {"the cursor's place", [&] { bios.set_cursor_position(0, 3, 4); }},
        {"the cursor's shape", [&] { bios.set_cursor_shape(0x20, 0x00); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenSnapshot before = capture_screen(memory, bios);
        EXPECT_TRUE(screen_shows(memory, bios, before));
        c.change();
        EXPECT_FALSE(screen_shows(memory, bios, before));
        EXPECT_TRUE(screen_shows(memory, bios, capture_screen(memory, bios)));
    }
}

}  // namespace
}  // namespace korvante::host
