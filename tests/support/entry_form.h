#pragma once
// A start module with an entry form, for runs of the whole command: four fields (a name,
// an amount with two decimals, a code, a second amount), then the form redrawn, "END KEY"
// when the entry ended with End, the fields printed on one line, a key, and EXIT.

#include <filesystem>
#include <string>
#include <vector>

#include "support/module_file.h"

namespace korvante::testing {

// The data block: 25 rows of ScreenText, then the four descriptors.
inline constexpr uint16_t kFormScreen = kModuleDataAt;
inline constexpr uint16_t kFormFields = kFormScreen + 0x800;

struct FormField {
    const char* label;
    uint8_t flags;  // DESC_SCREEN is added
    uint8_t length;
};

inline constexpr FormField kFormFieldList[] = {
    {"Name", 0x00, 10},
    {"Amount", 0x42, 8},  // numeric, 2 decimals
    {"Code", 0x00, 4},
    {"Pad", 0x42, 6},
};
inline constexpr uint8_t kFormColumn = 10;
inline constexpr int kFirstFormRow = 3;

inline void write_entry_form(const std::filesystem::path& app) {
    std::vector<uint8_t> data(kFormFields + 16 - kFormScreen, ' ');
    const auto put = [&](int row, int column, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            data[std::size_t(row * 80 + column) + i] = uint8_t(text[i]);
    };
    put(1, 2, "ENTRY FORM");
    int n = 0;
    for (const FormField& f : kFormFieldList) {
        const int row = kFirstFormRow + n;
        put(row, 2, f.label);
        put(row, kFormColumn - 1, "[");
        put(row, kFormColumn + f.length, "]");
        const std::size_t d = kFormFields - kFormScreen + 4 * std::size_t(n);
        data[d] = uint8_t(0x80 | f.flags);
        data[d + 1] = kFormColumn;
        data[d + 2] = uint8_t(row);
        data[d + 3] = f.length;
        ++n;
    }
    const auto field = [](int k) {
        const uint16_t at = uint16_t(kFormFields + 4 * k);
        return std::vector<uint8_t>{0x40, uint8_t(at), uint8_t(at >> 8)};
    };
    std::vector<uint8_t> code = {0xCD, 0x64, 0xC0, uint8_t(kFormScreen),
                                 uint8_t(kFormScreen >> 8), 25};  // SCREEN_DEFINE
    const auto add = [&](const std::vector<uint8_t>& bytes) {
        code.insert(code.end(), bytes.begin(), bytes.end());
    };
    add({0xCD, 0x64, 0xC2});  // INPUT
    for (int k = 0; k < 4; ++k) add(field(k));
    add({0x3A});
    // Status 00h sets ZF: skip the DISPLAY of "END KEY" at column 2, row 9.
    const std::vector<uint8_t> ended = {0xCD, 0x64, 0xC1, 0x2A, 2, 9, 0x22, 'E', 'N', 'D', ' ',
                                        'K', 'E', 'Y', 0x22, 0x3A};
    add({0x74, uint8_t(ended.size())});
    add(ended);
    add({0xCD, 0x64, 0xCE});  // SCREEN_REFRESH shows the reformatted numbers
    add({0xCD, 0x64, 0xE0});  // PRINT the fields, each at its column
    for (int k = 0; k < 4; ++k) {
        add(field(k));
        add({0x50, uint8_t(12 * (k + 1))});
    }
    add({0x3A});
    add({0xB4, 0x08, 0xCD, 0x21});  // a key through DOS 08h
    add({0xCD, 0x64, 0xEF, 0x3A});  // EXIT
    write_module(app / "ADSTART.OLY", data, code);
}

}  // namespace korvante::testing
