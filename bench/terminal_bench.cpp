// terminal-bench: bytes the terminal front end sends for a full redraw and for a
// one-character change, and what a frame costs when nothing changed.
//
//   terminal-bench [TERM ...]      (default: xterm-256color xterm)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/application.h"
#include "host/counting_terminal.h"
#include "host/headless_console.h"
#include "host/screen_snapshot.h"
#include "host/terminal_renderer.h"

namespace {

using namespace korvante;

// The screen a real run shows first: the title and the message of a missing start module.
host::ScreenSnapshot title_screen() {
    char pattern[] = "/tmp/terminal-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("terminal-bench: cannot create a temporary directory");
        std::exit(1);
    }
    // The directory is new and empty, so C: holds no start module, and the bootstrap goes on to
    // its message and the key wait after it.
    const std::filesystem::path app = pattern;
    core::ApplicationOptions options;
    options.dos.drives['C'] = app;
    host::HeadlessConsole console({});
    core::Application run(options, console);
    std::optional<host::ScreenSnapshot> shown;
    console.on_wait([&] {
        // Keeps the picture of the first wait only. The callback holds references to run and
        // shown, so both have to live until the run is over.
        if (!shown) shown = host::capture_screen(run.machine().memory, run.bios());
    });
    run.run();
    std::filesystem::remove_all(app);
    // Falls back to the final screen memory when the program ended without once waiting for a key.
    return shown ? *shown : host::capture_screen(run.machine().memory, run.bios());
}

// Every cell different from its neighbours: the worst case for a repaint.
host::ScreenSnapshot busy_screen() {
    host::ScreenSnapshot shot;
    // Characters run from 20h to FEh, which leaves out the control codes, and the mask keeps bit 7
    // of the attribute clear. Row 1, column 2 gets character 29h with attribute 05h; the next
    // column gets 2Ah with 06h.
    for (int row = 0; row < host::kScreenRows; ++row)
        for (int column = 0; column < host::kScreenColumns; ++column)
            shot.at(row, column) = {uint8_t(0x20 + (row * 7 + column) % 0xDF),
                                    uint8_t((row * 3 + column) & 0x7F)};
    return shot;
}

// One renderer draws every step, so each figure is the cost of going from the picture drawn before
// it, and the order of the steps matters. The shot is taken by value because the steps edit it.
void measure(const std::string& type, const char* name, host::ScreenSnapshot shot) {
    std::string error;
    auto terminal = host::CountingTerminal::open(type, error);
    if (!terminal) {
        std::printf("%s: %s\n", type.c_str(), error.c_str());
        return;
    }
    host::TerminalRenderer renderer(terminal->screen());
    const auto sent = [&](const host::ScreenSnapshot& s) {
        const std::size_t before = terminal->bytes_written();
        renderer.draw(s);
        return terminal->bytes_written() - before;
    };
    const std::size_t full = sent(shot);
    // Picks a character sure to differ from the present one; with the same one, the next draw
    // would have no change to measure.
    shot.at(12, 40).character = shot.at(12, 40).character == '#' ? '*' : '#';
    const std::size_t one = sent(shot);
    shot.cursor.column = uint8_t((shot.cursor.column + 1) % host::kScreenColumns);
    shot.cursor.start_line = 6;
    shot.cursor.end_line = 7;
    // This count is dropped: the draw takes in the new cursor shape, so that the next one differs
    // in the column alone.
    sent(shot);
    shot.cursor.column = uint8_t((shot.cursor.column + 1) % host::kScreenColumns);
    const std::size_t cursor = sent(shot);

    constexpr int kFrames = 2000;
    const auto start = std::chrono::steady_clock::now();
    // The total is later divided as an integer, so fewer than 2,000 bytes over all the frames
    // prints as 0.
    std::size_t idle_bytes = 0;
    for (int i = 0; i < kFrames; ++i)
        idle_bytes += sent(shot);
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() / kFrames;

    // The same shot is drawn again afterwards, to set beside the first full redraw.
    renderer.invalidate();
    const std::size_t again = sent(shot);
    std::printf("%-16s %-6s full redraw %6zu bytes, one character %3zu, cursor move %3zu, "
                "unchanged frame %zu (%.1f us), repaint after invalidate %6zu\n",
                type.c_str(), name, full, one, cursor, idle_bytes / kFrames, micros, again);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> types(argv + 1, argv + argc);
    if (types.empty())
        types = {"xterm-256color", "xterm"};
    const host::ScreenSnapshot title = title_screen();
    const host::ScreenSnapshot busy = busy_screen();
    for (const std::string& type : types) {
        measure(type, "title", title);
        measure(type, "busy", busy);
    }
    return 0;
}
