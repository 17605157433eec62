#pragma once
// One print job laid out on pages as a dot-matrix printer prints it: a character takes a
// tenth of an inch (pica), less condensed and twice as much double width; CR and BS move
// the head back over what is printed (overprint), LF and VT start the next line, FF and
// the last line of a page the next page. Pages on which nothing is printed are left out,
// so that a job ending with a form feed has no blank page after it.

#include <cstdint>
#include <span>
#include <vector>

namespace korvante::host {

// Condensed print has 17.14 characters an inch where pica has 10.
inline constexpr double kCondensedWidth = 10.0 / 17.14;
inline constexpr int kTabColumns = 8;

struct PrintedGlyph {
    uint8_t byte = 0;     // code page 437; blanks are kept so that text reads back whole
    int line = 0;         // on its page, from 0
    double column = 0;    // of its left edge, in pica columns from the left margin
    double width = 1;     // in pica columns
    bool bold = false;
    bool underline = false;
};

struct PrintedPage {
    std::vector<PrintedGlyph> glyphs;  // in the order they were printed
};

struct PrintLayout {
    std::vector<PrintedPage> pages;
    double widest = 0;  // right edge of the widest line's last non-blank glyph, in pica columns
};

PrintLayout lay_out_print_job(std::span<const uint8_t> job, int page_lines);

}  // namespace korvante::host
