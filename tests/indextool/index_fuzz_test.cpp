// The checker and the dumper on damaged files: random bytes and truncations give a report,
// never a crash (the sanitizer build runs this too).
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "index_analysis.h"
#include "index_dump.h"
#include "index_tool_fixture.h"

namespace korvante::indextool::testing {
namespace {

using korvante::testing::TempDir;

// Puts one damaged image through the checker and both dump formats. The dumper gets the analysis
// of the same bytes, so it has to cope with whatever the checker made of them; the output is
// dropped, since returning at all is what counts.
void take_apart(const std::vector<uint8_t>& bytes) {
    IndexImage image{std::vector<uint8_t>(bytes)};
    ProgressOutput quiet;
    IndexAnalysis analysis = analyse_index(image, quiet);
    std::ostringstream sink;
    dump_index(image, analysis, DumpFormat::Text, sink, quiet);
    dump_index(image, analysis, DumpFormat::Csv, sink, quiet);
    // A file cut inside a block (499 bytes) or shorter than three blocks (500 bytes) has to be
    // reported. For other sizes nothing is asserted, as a changed byte may have received the value
    // it already had.
    if (bytes.size() % 250 != 0 || bytes.size() < 750) {
        EXPECT_FALSE(analysis.clean());
    }
}

TEST(IndexFuzz, DamagedFilesNeverCrashTheChecker) {
    TempDir dir;
    auto records = generate_records(1500, 2, 3, 5);
    korvante::testing::write_file(dir / "D.TXT", data_text(records));
    ASSERT_EQ(run_tool({"create", (dir / "D.TXT").string(), (dir / "D.IDX").string(), "--key",
                        "2:3", "--fill", "60"})
                  .status,
              0);
    std::string built = korvante::testing::read_file(dir / "D.IDX");
    const std::vector<std::vector<uint8_t>> originals{
        std::vector<uint8_t>(built.begin(), built.end()), hand_index().bytes()};

    // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
    std::mt19937 random(2024);
    for (const auto& original : originals) {
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bytes = original;
            int kind = int(random() % 4);
            if (kind == 0) {
                // The + 1 lets the length run from 0 to the full size, so a round may also leave
                // the file whole.
                bytes.resize(random() % (bytes.size() + 1));
            } else {
                // A few random bytes, often in the header or the byte values that matter.
                int count = 1 + int(random() % 8);
                for (int i = 0; i < count; ++i) {
                    // Kind 1 aims at the 11 header bytes, kinds 2 and 3 at the whole file.
                    std::size_t at = kind == 1 ? random() % 11 : random() % bytes.size();
                    const uint8_t special[] = {0x00, 0xFD, 0xFE, 0xFF, uint8_t(random())};
                    bytes[at] = special[random() % 5];
                }
            }
            take_apart(bytes);
        }
    }
    for (std::size_t size : {0u, 1u, 11u, 250u, 499u, 500u})
        take_apart(std::vector<uint8_t>(originals[0].begin(),
                                        originals[0].begin() + std::ptrdiff_t(size)));
}

}  // namespace
}  // namespace korvante::indextool::testing
