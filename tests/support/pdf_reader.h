#pragma once
// Reads a PDF back with poppler's pdftotext and pdfinfo: the text of each page laid out
// in fixed-pitch columns, the right edge of the text on each page, the paper size.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command_output.h"

namespace korvante::testing {

// The paper and the margin the PDF printer draws in, in points.
inline constexpr double kA4Width = 595.276, kLetterWidth = 612, kPrinterMargin = 18;

// The width of a column when `columns` of them fill the paper between the margins.
inline double printer_cell(double paper_width, double columns) {
    return (paper_width - 2 * kPrinterMargin) / columns;
}

inline bool have_pdf_tools() {
    return command_output("pdftotext -v").find("pdftotext") != std::string::npos;
}

using PdfPages = std::vector<std::vector<std::string>>;

// Each page's lines, read in columns of `cell` points: without the page margin on the
// left, blanks on the right, and empty lines above and below the text.
inline PdfPages pdf_pages(const std::filesystem::path& pdf, double cell) {
    const std::string text = command_output("pdftotext -fixed " + std::to_string(cell) + " " +
                                            shell_quoted(pdf.string()) + " -");
    PdfPages pages;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\f', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> lines;
        std::size_t pos = start;
        while (pos < end) {
            std::size_t nl = text.find('\n', pos);
            if (nl == std::string::npos || nl > end) nl = end;
            std::string line = text.substr(pos, nl - pos);
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(line);
            pos = nl + 1;
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
        std::size_t margin = std::string::npos;
        for (const auto& line : lines)
            if (!line.empty()) margin = std::min(margin, line.find_first_not_of(' '));
        for (auto& line : lines)
            if (!line.empty()) line.erase(0, margin);
        if (end < text.size() || !lines.empty()) pages.push_back(lines);
        start = end + 1;
    }
    return pages;
}

// The pages as one text, for comparisons that show where they differ.
inline std::string pages_text(const PdfPages& pages) {
    std::string text;
    for (const auto& page : pages) {
        for (const auto& line : page) text += line + "\n";
        text += "\f\n";
    }
    return text;
}

// The right edge of the rightmost word on each page, in points.
inline std::vector<double> pdf_right_edges(const std::filesystem::path& pdf) {
    const std::string html = command_output("pdftotext -bbox " + shell_quoted(pdf.string()) + " -");
    std::vector<double> edges;
    for (std::size_t pos = 0; (pos = html.find('<', pos)) != std::string::npos; ++pos) {
        if (html.compare(pos, 6, "<page ") == 0) edges.push_back(0);
        const std::size_t x = html.compare(pos, 6, "<word ") == 0 ? html.find("xMax=\"", pos)
                                                                   : std::string::npos;
        if (x != std::string::npos && !edges.empty())
            edges.back() = std::max(edges.back(), std::stod(html.substr(x + 6)));
    }
    return edges;
}

// "612 x 792" for Letter.
inline std::string pdf_page_size(const std::filesystem::path& pdf) {
    const std::string info = command_output("pdfinfo " + shell_quoted(pdf.string()));
    const std::size_t at = info.find("Page size:");
    if (at == std::string::npos)
        return info;
    const std::size_t begin = info.find_first_not_of(' ', at + 10);
    return info.substr(begin, info.find(" pts", begin) - begin);
}

}  // namespace korvante::testing
