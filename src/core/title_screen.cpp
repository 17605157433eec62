// The screen the bootstrap shows while it looks for the start module: the product name in
// block letters inside a bright span, a subtitle, a blinking LOADING and a notice line.

#include <array>
#include <string_view>

#include "core/data_image.h"
#include "kernel/memory_image.h"

namespace korvante::core {

namespace {

constexpr int kColumns = kernel::kScreenColumns;
constexpr uint8_t kReverse = 0x80;
// Bit 7 of a ScreenText byte is reverse video, so a reverse-video blank is a solid block.
constexpr uint8_t kBlock = 0x20 | kReverse;
// Each of these codes takes up a screen cell of its own, so a span needs a free cell before and
// after its text.
constexpr uint8_t kBrightOpen = 0x09, kBrightClose = 0x0A;
constexpr uint8_t kBlinkOpen = 0x05, kBlinkClose = 0x06;

// Each row string must be eight characters long, since the drawing loop indexes it up to
// kGlyphWidth - 1.
constexpr int kGlyphRows = 9;
using Glyph = std::array<std::string_view, kGlyphRows>;

constexpr Glyph kK = {"##    ##", "##   ## ", "##  ##  ", "## ##   ", "####    ",
                      "## ##   ", "##  ##  ", "##   ## ", "##    ##"};
constexpr Glyph kO = {" ###### ", "##    ##", "##    ##", "##    ##", "##    ##",
                      "##    ##", "##    ##", "##    ##", " ###### "};
constexpr Glyph kR = {"####### ", "##    ##", "##    ##", "##    ##", "####### ",
                      "## ##   ", "##  ##  ", "##   ## ", "##    ##"};
constexpr Glyph kV = {"##    ##", "##    ##", "##    ##", "##    ##", "##    ##",
                      " ##  ## ", " ##  ## ", "  ####  ", "   ##   "};
constexpr Glyph kA = {"   ##   ", "  ####  ", " ##  ## ", "##    ##", "##    ##",
                      "########", "##    ##", "##    ##", "##    ##"};
constexpr Glyph kN = {"##    ##", "###   ##", "####  ##", "## ## ##", "##  ####",
                      "##   ###", "##    ##", "##    ##", "##    ##"};
constexpr Glyph kT = {"########", "   ##   ", "   ##   ", "   ##   ", "   ##   ",
                      "   ##   ", "   ##   ", "   ##   ", "   ##   "};
constexpr Glyph kE = {"########", "##      ", "##      ", "##      ", "######  ",
                      "##      ", "##      ", "##      ", "########"};

// The letters from left to right. The title's width follows from the size of this array.
constexpr std::array<const Glyph*, 8> kTitle = {&kK, &kO, &kR, &kV, &kA, &kN, &kT, &kE};
constexpr int kGlyphWidth = 8;
constexpr int kGlyphGap = 1;
constexpr int kTitleFirstRow = 3;

constexpr std::string_view kSubtitle =
    "D A T A   M A N A G E M E N T   R U N - T I M E   F O R   L I N U X";
constexpr std::string_view kLoading = " LOADING ";
constexpr std::string_view kNotice = "Applications, data files and index files run as they are.";

class TitleImage {
public:
    // Cells that nothing is put into stay blanks, not zero bytes.
    TitleImage() { cells_.fill(' '); }

    void put(int row, int column, uint8_t byte) {
        cells_[static_cast<std::size_t>(row * kColumns + column)] = byte;
    }
    void put_centred(int row, std::string_view text) {
        int column = (kColumns - int(text.size())) / 2;
        for (char c : text) put(row, column++, uint8_t(c));
    }
    const std::array<uint8_t, kernel::cell::kTitleScreenSize>& cells() const { return cells_; }

private:
    std::array<uint8_t, kernel::cell::kTitleScreenSize> cells_{};
};

}  // namespace

void write_title_screen(machine::Memory& memory) {
    TitleImage image;

    image.put(2, 0, kBrightOpen);
    image.put(15, kColumns - 1, kBrightClose);

    const int title_width = int(kTitle.size()) * (kGlyphWidth + kGlyphGap) - kGlyphGap;
    const int first_column = (kColumns - title_width) / 2;
    for (std::size_t row = 0; row < kGlyphRows; ++row) {
        const int screen_row = kTitleFirstRow + static_cast<int>(row);
        for (std::size_t letter = 0; letter < kTitle.size(); ++letter) {
            const std::string_view line = (*kTitle[letter])[row];
            const int column = first_column + int(letter) * (kGlyphWidth + kGlyphGap);
            for (std::size_t x = 0; x < kGlyphWidth; ++x)
                if (line[x] == '#') image.put(screen_row, column + static_cast<int>(x), kBlock);
        }
    }

    image.put_centred(15, kSubtitle);

    image.put(18, 35, kBlinkOpen);
    for (std::size_t i = 0; i < kLoading.size(); ++i)
        image.put(18, 36 + static_cast<int>(i), uint8_t(uint8_t(kLoading[i]) | kReverse));
    image.put(18, 45, kBlinkClose);

    image.put_centred(23, kNotice);

    memory.write_block(kernel::seg::kData, kernel::cell::kTitleScreen, image.cells());
}

}  // namespace korvante::core
