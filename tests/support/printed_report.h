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
    const auto repeat = [](const std::string& piece) {
        std::string s;
        for (int i = 0; i < 30; ++i) s += piece;
        return s;
    };
    for (int page = 1; page <= 3; ++page) {
        const std::string n = std::to_string(page);
        std::string bytes = "\x1B@\xC9" + repeat("\xCD") + "\xBB\r\n";
        bytes += "\xBA \x1B" "ESALES REPORT\x1B" "F          Page " + n + " \xBA\r\n";
        bytes += "\xCC" + repeat("\xCD") + "\xB9\r\n";
        std::vector<std::string> lines = {"╔" + repeat("═") + "╗",
                                          "║ SALES REPORT          Page " + n + " ║",
                                          "╠" + repeat("═") + "╣"};
        int total = 0;
        const auto row = [&](const std::string& name, int amount) {
            const std::string figure = std::to_string(amount) + ".00";
            const std::string text =
                name + std::string(20 - name.size() - figure.size(), ' ') + figure + "         ";
            bytes += "\xBA " + text + "\xBA\r\n";
            lines.push_back("║ " + text + "║");
        };
        for (int item = 1; item <= 3; ++item) {
            row("Item " + n + "." + std::to_string(item), page * 100 + item * 7);
            total += page * 100 + item * 7;
        }
        bytes += "\xC7" + repeat("\xC4") + "\xB6\r\n";
        lines.push_back("╟" + repeat("─") + "╢");
        row("Total", total);
        bytes += "\xC8" + repeat("\xCD") + "\xBC\r\n";
        lines.push_back("╚" + repeat("═") + "╝");
        bytes += "\x1BK\x04\x00\x0A\x0C\x0D\x1B"s + "\xB0\xB1\xB2\xDB end of page " + n + "\r\n\x0C";
        lines.push_back("░▒▓█ end of page " + n);
        report.pages.push_back(bytes);
        report.page_lines.push_back(lines);
    }
    return report;
}

}  // namespace korvante::testing
