#pragma once
// An ncurses screen of a chosen terminal type, 80x25, whose output goes to a file instead
// of a terminal, so that what drawing costs in bytes can be measured, and whose keys can
// come from a pipe.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

struct screen;  // ncurses' SCREEN

namespace korvante::host {

class CountingTerminal {
public:
    // Input comes from input_fd when given (a pipe a test writes keys into), else there
    // is none. The terminal takes the descriptor over.
    static std::unique_ptr<CountingTerminal> open(const std::string& type, std::string& error,
                                                  int input_fd = -1);
    ~CountingTerminal();
    CountingTerminal(const CountingTerminal&) = delete;
    CountingTerminal& operator=(const CountingTerminal&) = delete;

    ::screen* screen() const { return screen_; }
    // Everything ncurses has sent so far.
    std::size_t bytes_written() const;
    std::string output() const;

private:
    CountingTerminal() = default;

    std::FILE* output_ = nullptr;
    std::FILE* input_ = nullptr;
    ::screen* screen_ = nullptr;
};

}  // namespace korvante::host
