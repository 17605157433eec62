#pragma once
// A report of three pages as an application prints it: box drawing in code page 437, a
// bold heading, a printer graphics command and a form feed after each page; and the text
// its pages must read back as.

#include <string>
#include <vector>

namespace korvante::testing {

struct PrintedReport {
    std::vector<std::string> pages;                    // the bytes sent, a page each
    std::vector<std::vector<std::string>> page_lines;  // UTF-8 text of each page
};

inline PrintedReport three_page_report() {
    using namespace std::string_literals;
    PrintedReport report;
    const std::string bar(30, '\xCD'), bar_text = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "═";
        return s;
    }();
    for (int page = 1; page <= 3; ++page) {
        const std::string n = std::to_string(page);
        std::string bytes = "\x1B@\xC9" + bar + "\xBB\r\n";
        bytes += "\xBA \x1B" "ESALES REPORT\x1B" "F        Page " + n + " \xBA\r\n";
        bytes += "\xCC" + bar + "\xB9\r\n";
        std::vector<std::string> lines = {"╔" + bar_text + "╗", "║ SALES REPORT        Page " + n + " ║",
                                          "╠" + bar_text + "╣"};
        for (int row = 1; row <= 3; ++row) {
            const std::string item = "Item " + n + "." + std::to_string(row);
            const std::string amount = std::to_string(page * 100 + row * 7) + ".00";
            std::string line = item + std::string(20 - item.size() - amount.size(), ' ') + amount;
            bytes += "\xBA " + line + "        \xB3\r\n";
            lines.push_back("║ " + line + "        │");
        }
        bytes += "\xC8" + bar + "\xBC\r\n";
        bytes += "\x1BK\x04\x00\x0A\x0C\x0D\x1B"s + "\xB0\xB1\xB2\xDB end of page " + n + "\r\n\x0C";
        lines.push_back("╚" + bar_text + "╝");
        lines.push_back("░▒▓█ end of page " + n);
        report.pages.push_back(bytes);
        report.page_lines.push_back(lines);
    }
    return report;
}

}  // namespace korvante::testing
