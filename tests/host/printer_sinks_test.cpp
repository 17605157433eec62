#include "host/printer_sinks.h"

#include <cstring>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace korvante::host {
namespace {

using testing::read_file;
using korvante::testing::TempDir;

std::span<const uint8_t> bytes(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

TEST(FilePrinter, ReplaceStartsEmptyAndAppendAddsAtFirstByte) {
    TempDir dir;
    testing::write_file(dir / "out.txt", "old");
    {
        FilePrinter printer(dir / "out.txt", FilePrinter::Mode::Replace);
        ASSERT_TRUE(printer.ready());
        EXPECT_EQ(read_file(dir / "out.txt"), "") << "replaced before anything is printed";
        printer.write(bytes("A\r\n\x0C"));
        EXPECT_EQ(printer.finish(), "");
    }
    EXPECT_EQ(read_file(dir / "out.txt"), "A\r\n\x0C");
    {
        FilePrinter printer(dir / "prn.txt", FilePrinter::Mode::Append);
        EXPECT_EQ(printer.finish(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "prn.txt")) << "no file for a run that prints nothing";
    for (const char* text : {"one ", "two"}) {
        FilePrinter printer(dir / "prn.txt", FilePrinter::Mode::Append);
        printer.write(bytes(text));
        printer.finish();
    }
    EXPECT_EQ(read_file(dir / "prn.txt"), "one two");
}

TEST(FilePrinter, ReportsAFileItCannotCreate) {
    TempDir dir;
    FilePrinter printer(dir / "no" / "such" / "dir.txt", FilePrinter::Mode::Replace);
    EXPECT_FALSE(printer.ready());
    EXPECT_NE(printer.error().find("dir.txt"), std::string::npos);
    printer.write(bytes("x"));  // dropped, never a crash
    EXPECT_FALSE(printer.finish().empty());
}

TEST(CommandPrinter, FeedsTheCommandAndHandsBackWhatItSaid) {
    TempDir dir;
    const std::string out = (dir / "printed").string();
    CommandPrinter printer("cat > '" + out + "'; echo queued");
    printer.write(bytes("page 1\r\n"));
    printer.write(bytes("page 2\r\n"));
    const std::string said = printer.finish();
    EXPECT_EQ(read_file(out), "page 1\r\npage 2\r\n");
    EXPECT_NE(said.find("queued"), std::string::npos) << said;
}

TEST(CommandPrinter, ReportsACommandThatFailsOrStopsReading) {
    {
        CommandPrinter printer("exit 3");
        printer.write(bytes("x"));
        EXPECT_NE(printer.finish().find("exit status 3"), std::string::npos);
    }
    {
        // The command exits without reading: later writes fail instead of killing the run.
        CommandPrinter printer("exec 0<&-; exit 0");
        std::string big(1 << 20, 'x');
        printer.write({reinterpret_cast<const uint8_t*>(big.data()), big.size()});
        printer.write(bytes("more"));
        EXPECT_NE(printer.finish().find("stopped taking output"), std::string::npos);
    }
    {
        CommandPrinter printer("true");  // never started: nothing printed
        EXPECT_EQ(printer.finish(), "");
    }
}

}  // namespace
}  // namespace korvante::host
