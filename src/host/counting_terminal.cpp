/*
 * Runs ncurses against a temporary file, so drawing can be measured and read back. Opening makes
 * the output and input streams first, then the screen on top of them. The size and contents are
 * read through the file's descriptor, and the destructor takes everything down in reverse.
 */
#include "host/counting_terminal.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "host/curses_api.h"
#include "host/terminal_session.h"

namespace korvante::host {

std::unique_ptr<CountingTerminal> CountingTerminal::open(const std::string& type,
                                                         std::string& error, int input_fd) {
    std::unique_ptr<CountingTerminal> terminal(new CountingTerminal);
    terminal->output_ = std::tmpfile();
    terminal->input_ = input_fd >= 0 ? ::fdopen(input_fd, "r") : std::fopen("/dev/null", "r");
    // On an early return the destructor closes whichever stream did open, as the others are still
    // null.
    if (!terminal->output_ || !terminal->input_) {
        error = "cannot make a file for the terminal output";
        return nullptr;
    }
    // Without a terminal to ask, ncurses takes the size from the environment.
    setenv("LINES", std::to_string(kMinimumRows).c_str(), 1);
    setenv("COLUMNS", std::to_string(kMinimumColumns).c_str(), 1);
    terminal->screen_ = newterm(type.c_str(), terminal->output_, terminal->input_);
    if (!terminal->screen_) {
        error = "unknown terminal type " + type;
        return nullptr;
    }
    return terminal;
}

CountingTerminal::~CountingTerminal() {
    if (screen_) {
        // endwin acts on the current screen and may still write, so this screen is selected first
        // and the streams are closed afterwards.
        set_term(screen_);
        endwin();
        delscreen(screen_);
    }
    if (output_) std::fclose(output_);
    if (input_) std::fclose(input_);
}

std::size_t CountingTerminal::bytes_written() const {
    struct stat status {};
    ::fstat(::fileno(output_), &status);
    return std::size_t(status.st_size);
}

std::string CountingTerminal::output() const {
    std::string bytes(bytes_written(), '\0');
    // pread leaves the file offset alone, so later ncurses output still lands at the end.
    const ssize_t n = ::pread(::fileno(output_), bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? std::size_t(n) : 0);
    return bytes;
}

}  // namespace korvante::host
