#include <unistd.h>

#include "dos/drive_map.h"
#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

namespace fs = std::filesystem;

class DriveMapTest : public ::testing::Test {
protected:
    DriveMapTest() {
        const fs::path root = drive.path();
        write_file(root / "data.txt", "lower");
        fs::create_directory(root / "Sub");
        write_file(root / "Sub" / "Inner.Dat", "inner");
        write_file(outside.path() / "secret", "secret");
        fs::create_symlink(outside.path() / "secret", root / "out");
        fs::create_symlink(outside.path(), root / "outdir");
        fs::create_symlink(root / "Sub" / "Inner.Dat", root / "in");
        fs::create_symlink("..", root / "Sub" / "up");
    }
    TempDir drive;
    TempDir outside;
};

TEST_F(DriveMapTest, ResolvesInsideTheDriveAndRefusesEverythingElse) {
    const DriveMap map({{'C', drive.path()}}, 'C');
    const fs::path root = fs::canonical(drive.path());
    struct Case {
        const char* dos_path;
        uint16_t error;
        const char* host;  // relative to the root; null when the name is a device
        bool exists;
    };
    const Case cases[] = {
        {"DATA.TXT", 0, "data.txt", true},  // found whatever the case on the host
        {"c:\\Data.Txt", 0, "data.txt", true},
        {"\\SUB\\INNER.DAT", 0, "Sub/Inner.Dat", true},
        {"sub/inner.dat", 0, "Sub/Inner.Dat", true},
        {"..\\..\\DATA.TXT", 0, "data.txt", true},  // ".." stops at the root
        {"SUB\\..\\..\\SUB\\INNER.DAT", 0, "Sub/Inner.Dat", true},
        {"IN", 0, "Sub/Inner.Dat", true},          // a link that stays inside
        {"SUB\\UP\\DATA.TXT", 0, "data.txt", true},
        {"NEWFILE.DAT", 0, "NEWFILE.DAT", false},  // to be created in upper case
        {"SUB\\new", 0, "Sub/NEW", false},
        {"OUT", err::kFileNotFound, "", false},       // link to a file outside
        {"OUTDIR\\SECRET", err::kPathNotFound, "", false},
        {"\\etc\\passwd", err::kPathNotFound, "", false},
        {"/etc/passwd", err::kPathNotFound, "", false},
        {"Q:\\DATA.TXT", err::kPathNotFound, "", false},  // unmapped drive
        {"NOSUCH\\DATA.TXT", err::kPathNotFound, "", false},
        {"DATA.TXT\\X", err::kPathNotFound, "", false},   // a file is no directory
        {"SUB\\", err::kPathNotFound, "", false},
        {"", err::kPathNotFound, "", false},
        {"TOOLONGNAME.TXT", err::kFileNotFound, "", false},
        {"NAME.LONG", err::kFileNotFound, "", false},
        {"A*.TXT", err::kFileNotFound, "", false},
        {"A B", err::kFileNotFound, "", false},
        {"..", err::kFileNotFound, "", false},
        {"BAD|DIR\\X", err::kPathNotFound, "", false},
        {"C:D:X", err::kFileNotFound, "", false},
        {"NUL", 0, nullptr, true},
        {"prn", 0, nullptr, true},
        {"LPT1.TXT", 0, nullptr, true},
        {"C:\\SUB\\CON", 0, nullptr, true},
        {"aux", 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos_path);
        const auto r = map.resolve(c.dos_path);
        EXPECT_EQ(r.error, c.error);
        if (!r.ok()) continue;
        EXPECT_EQ(r.value.exists, c.exists);
        if (c.host == nullptr) {
            EXPECT_TRUE(r.value.device.has_value());
        } else {
            EXPECT_FALSE(r.value.device.has_value());
            EXPECT_EQ(r.value.host, root / c.host);
        }
    }
}

TEST(DeviceNames, MapToTheirDevices) {
    EXPECT_EQ(device_of("PRN"), DeviceKind::Printer);
    EXPECT_EQ(device_of("C:\\X\\lpt1.DAT"), DeviceKind::Printer);
    EXPECT_EQ(device_of("CON"), DeviceKind::Console);
    EXPECT_EQ(device_of("NUL.TXT"), DeviceKind::Null);
    EXPECT_EQ(device_of("AUX"), DeviceKind::Aux);
    EXPECT_EQ(device_of("CONFIG.SYS"), std::nullopt);
    EXPECT_EQ(device_of("NULL"), std::nullopt);
}

class FileNames : public DosTest {};

TEST_F(FileNames, NewFilesAreUpperCaseAndExistingOnesKeepTheirHostName) {
    write_file(drive_c.path() / "report.txt", "old");
    auto created = dos().create_file("c:\\newfile.dat", 0);
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(fs::exists(drive_c.path() / "NEWFILE.DAT"));

    // Creating an existing name truncates that file rather than adding a second one.
    auto again = dos().create_file("REPORT.TXT", 0);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(read_file(drive_c.path() / "report.txt"), "");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(drive_c.path())) entries += e.path().filename() != "NEWFILE.DAT";
    EXPECT_EQ(entries, 1);
}

TEST_F(FileNames, OpenThroughALinkLeadingOutIsRefused) {
    TempDir outside;
    write_file(outside.path() / "secret", "secret");
    fs::create_symlink(outside.path() / "secret", drive_c.path() / "SECRET");
    EXPECT_EQ(dos().open_file("SECRET", 0).error, err::kFileNotFound);
    EXPECT_EQ(dos().create_file("SECRET", 0).error, err::kFileNotFound);
    EXPECT_EQ(read_file(outside.path() / "secret"), "secret");
}

}  // namespace
}  // namespace korvante::dos::testing
