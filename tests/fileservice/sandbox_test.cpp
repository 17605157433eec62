// No DOS path that a module can build from a path slot and a file name reaches anything
// outside the mapped drives: not through "..", not as a host path, not through a link,
// and a device name is never a data file.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "dos/dos_error.h"
#include "kernel/errors.h"
#include "support/file_fixture.h"

namespace korvante::fileservice {
namespace {

using testing::FileTest;
using testing::read_file;
using testing::write_file;
namespace fsys = std::filesystem;

// Names everything below a directory, relative to it. The set puts the names in order, so two
// listings compare equal whatever order the host returns them in.
std::set<std::string> listing(const fsys::path& dir) {
    std::set<std::string> names;
    // The iterator does not follow links to directories by default, so LINKDIR counts as one entry
    // and is not walked into.
    for (const auto& e : fsys::recursive_directory_iterator(dir))
        names.insert(fsys::relative(e.path(), dir).string());
    return names;
}

TEST_F(FileTest, PathsFromSlotsAndNamesStayInsideTheDrives) {
    write_file(outside() / "SECRET.DAT", "secret");
    fsys::create_directory_symlink(outside(), app() / "LINKDIR");
    fsys::create_symlink(outside() / "SECRET.DAT", app() / "LINKED.DAT");
    // A create that followed this link would make MISSING.DAT outside, which the listing would
    // show.
    fsys::create_symlink(outside() / "MISSING.DAT", app() / "DANGLE.DAT");
    const std::string host_path = outside().string();
    // A longer path would be cut to the slot's length, and the two cases that use it would then
    // test some other path.
    ASSERT_LE(host_path.size(), kPathSlotLength);
    const auto outside_before = listing(outside());
    const auto top_before = listing(dir.path());

    const uint8_t kNotFound = kernel::ERR_FILE_NOT_FOUND;
    const uint8_t kNoPath = dos::err::kPathNotFound, kDenied = dos::err::kAccessDenied;
    // A name field can carry separators too: "..\SECREDAT" becomes ..\SECRE.DAT, and as ".." stops
    // at the root, the file lands there as SECRE.DAT.
    const struct {
        std::string slot, name;
        uint8_t command, result;
        const char* lands;  // the file made inside the drive, if any
    } cases[] = {
        {"..", "SECRET  DAT", FCMD_OPEN, kNotFound, nullptr},
        {"..\\OUTSIDE", "SECRET  DAT", FCMD_OPEN, kNoPath, nullptr},
        {"C:\\..\\..\\OUTSIDE", "SECRET  DAT", FCMD_CREATE, kNoPath, nullptr},
        {"..\\..\\..", "SECRET  DAT", FCMD_CREATE, 0x00, "SECRET.DAT"},  // ".." stops at C:\ .
        {"", "..\\SECREDAT", FCMD_CREATE, 0x00, "SECRE.DAT"},
        {host_path, "SECRET  DAT", FCMD_OPEN, kNoPath, nullptr},
        {host_path, "SECRET  DAT", FCMD_CREATE, kNoPath, nullptr},
        {"", "/ETC/PASSWD", FCMD_CREATE, kNoPath, nullptr},
        {"LINKDIR", "SECRET  DAT", FCMD_OPEN, kNoPath, nullptr},
        {"LINKDIR", "NEW     DAT", FCMD_CREATE, kNoPath, nullptr},
        {"", "LINKED  DAT", FCMD_OPEN, kNotFound, nullptr},
        {"", "LINKED  DAT", FCMD_CREATE, kNotFound, nullptr},
        {"", "DANGLE  DAT", FCMD_CREATE, kNotFound, nullptr},
        {"", "CON        ", FCMD_OPEN, kDenied, nullptr},
        {"", "NUL     DAT", FCMD_CREATE, kDenied, nullptr},
        {"C:\\DATA", "PRN        ", FCMD_CREATE, kDenied, nullptr},
        {"", "AUX     TXT", FCMD_OPEN, kDenied, nullptr},
        {"", "LPT1       ", FCMD_CREATE, kDenied, nullptr},
        {"", "CLOCK$     ", FCMD_OPEN, kDenied, nullptr},
        {"D:", "SECRET  DAT", FCMD_CREATE, kNoPath, nullptr},  // no such drive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot + " + " + c.name);
        set_slot(9, c.slot);
        name_request(c.name, 9);
        EXPECT_EQ(send(c.command), c.result);
        if (c.lands) {
            EXPECT_TRUE(fsys::is_regular_file(app() / c.lands));
            // The close is needed before the next case: open files are found by name, so a
            // SECRET.DAT left open would be served to later cases that must be refused. Removing
            // the file restores the listing compared below.
            EXPECT_EQ(send(FCMD_CLOSE), 0x00);
            fsys::remove(app() / c.lands);
        }
        // Checked after refused commands as well. The content catches a write into the existing
        // file, the listings a file made or removed.
        EXPECT_EQ(read_file(outside() / "SECRET.DAT"), "secret");
        EXPECT_EQ(listing(outside()), outside_before);
        EXPECT_EQ(listing(dir.path()), top_before);
    }
}

}  // namespace
}  // namespace korvante::fileservice
