/*
 * Runs a job byte by byte through the printer code reader, which filters out commands and keeps
 * the print mode. Characters become glyphs at the current line and column, and control bytes move
 * that position. A page with ink is stored only when it ends, so done() closes the last one before
 * handing over the layout.
 */
#include "host/print_layout.h"

#include <algorithm>
#include <cmath>

#include "host/printer_codes.h"

namespace korvante::host {
namespace {

using namespace printer_control;

class Layout {
public:
    // At least 1: with 0 the incremented line would never equal the limit and no line feed would
    // end a page.
    explicit Layout(int page_lines) : page_lines_(std::max(page_lines, 1)) {}

    void take(uint8_t byte) {
        switch (codes_.take(byte)) {
        case PrinterByte::Character: print(byte); break;
        case PrinterByte::Control: move(byte); break;
        case PrinterByte::Command: break;
        }
    }

    PrintLayout done() {
        end_page();
        return std::move(layout_);
    }

private:
    double glyph_width() const {
        const PrintMode& mode = codes_.mode();
        // Condensed and wide together take about 0.583 * 2 = 1.167 columns.
        return (mode.condensed ? kCondensedWidth : 1.0) * (mode.wide() ? 2.0 : 1.0);
    }

    void print(uint8_t byte) {
        const PrintMode& mode = codes_.mode();
        const double width = glyph_width();
        page_.glyphs.push_back({byte, line_, column_, width, mode.bold(), mode.underline});
        column_ += width;
        if (!is_blank_character(byte)) {
            inked_ = true;
            layout_.widest = std::max(layout_.widest, column_);
        }
    }

    void move(uint8_t byte) {
        switch (byte) {
        case kBackspace:
            column_ = std::max(0.0, column_ - glyph_width());
            break;
        case kTab:
            // Column 3 goes to 8, and 8 to 16. The small addend makes a sum of fractional widths
            // just short of 8 count as 8.
            column_ = (std::floor(column_ / kTabColumns + 1e-9) + 1) * kTabColumns;
            break;
        case kReturn:
            column_ = 0;
            break;
        case kLineFeed:
        case kVerticalTab:
            column_ = 0;
            if (++line_ == page_lines_)
                end_page();
            break;
        case kFormFeed:
            end_page();
            break;
        default:
            break;
        }
    }

    void end_page() {
        if (inked_)
            layout_.pages.push_back(std::move(page_));
        // The page may have been moved from, so it is made anew; the print mode in codes_ carries
        // over.
        page_ = {};
        inked_ = false;
        line_ = 0;
        column_ = 0;
    }

    int page_lines_;
    PrinterCodes codes_;
    PrintLayout layout_;
    PrintedPage page_;
    bool inked_ = false;  // something other than blanks is printed on the page
    int line_ = 0;
    double column_ = 0;
};

}  // namespace

PrintLayout lay_out_print_job(std::span<const uint8_t> job, int page_lines) {
    Layout layout(page_lines);
    for (const uint8_t byte : job)
        layout.take(byte);
    return layout.done();
}

}  // namespace korvante::host
