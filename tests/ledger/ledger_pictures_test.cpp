// The README's pictures of the ledger are the screens the application shows now: each is
// made again here with --svg and compared with the file the README names. Run with
// LEDGER_WRITE_PICTURES=1 to write them anew after a change to the screens.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ledger/ledger_run.h"

namespace korvante::testing {
namespace {

TEST_F(LedgerRun, TheReadmesPicturesAreTheScreensOfToday) {
    const struct {
        const char* file;
        const char* keys;  // the run ends at the screen, waiting for the next key
    } pictures[] = {
        {"menu.svg", ""},
        {"invoice.svg",
         "{F1}{F2}101{Enter}smith{Enter}1 high street{Enter}springfield{Enter}555 1234{Enter}"
         "{Enter}{F10}{F2}101{Enter}{Enter}widget{Enter}3{Enter}19.99{Enter}service hours{Enter}"
         "1.5{Enter}80{Enter}{End}"},
    };
    const fs::path folder = fs::path(KORVANTE_SOURCE_DIR) / "samples/ledger/pictures";
    const bool write = std::getenv("LEDGER_WRITE_PICTURES") != nullptr;
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.file);
        fs::remove_all(app / "DATA");
        const fs::path made = out / p.file;
        EXPECT_EQ(run(p.keys, {"--svg", made.string()}), 3) << "the run waits at the screen";
        if (write) {
            fs::create_directories(folder);
            fs::copy_file(made, folder / p.file, fs::copy_options::overwrite_existing);
        }
        EXPECT_TRUE(read_file(folder / p.file) == read_file(made))
            << (folder / p.file) << " is not the screen of today (" << made
            << "); LEDGER_WRITE_PICTURES=1 makes it anew";
    }
}

}  // namespace
}  // namespace korvante::testing
