// DOS 5Ah (create a file of a new name), 5Bh (create a new file) and 6Ch (open or create)
// through INT 21h: what each does with a name that is there and one that is not, the
// registers it returns, and names that try to leave the drive.
#include <sys/stat.h>

#include <set>

#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

namespace fs = std::filesystem;
using machine::flags::CF;

constexpr uint16_t kName = 0x0100;

class CreateOpen : public DosTest {
protected:
    CreateOpen() {
        settings.drives['C'] = app;
        fs::create_directories(app / "SUB");
        write_file(app / "OLD.DAT", "old");
        write_file(app / "RO.DAT", "ro");
        ::chmod((app / "RO.DAT").c_str(), 0444);
        write_file(parent.path() / "OUTSIDE.DAT", "outside");
        fs::create_directory_symlink(parent.path(), app / "OUT");  // a directory link out
    }

    struct Outcome {
        uint16_t ax = 0;
        uint16_t cx = 0;
        bool carry = false;
    };
    Outcome call(uint16_t ax, const std::string& name, uint16_t bx, uint16_t cx, uint16_t dx) {
        put_name(kCodeSegment, kName, name);
        const machine::CpuState s = int21([&](machine::CpuState& r) {
            r.ax() = ax;
            r.bx() = bx;
            r.cx() = cx;
            r.dx() = dx;
            r.si() = kName;
            if ((ax >> 8) != 0x6C) r.dx() = kName;
        });
        return {s.regs[machine::AX], s.regs[machine::CX], s.flag(CF)};
    }
    std::string name_at(uint16_t offset) {
        std::string text;
        for (uint8_t c; (c = memory().read8(kCodeSegment, uint16_t(offset + text.size()))) != 0;)
            text += char(c);
        return text;
    }

    TempDir parent;
    const fs::path app = parent.path() / "app";
};

TEST_F(CreateOpen, NewAndExtendedOpensActOnWhatIsThere) {
    struct Case {
        const char* what;
        uint16_t ax;
        const char* name;
        uint16_t bx, cx, dx;     // 6Ch: BX the open mode, CX attributes, DX the action
        uint16_t error;          // 0: a handle
        uint16_t taken;          // 6Ch's CX on success
        const char* host_file;   // the file inside the drive afterwards (null: none)
        const char* host_text;
    };
    const Case cases[] = {
        {"5Bh makes a new file", 0x5B00, "NEW.DAT", 0, 0, 0, 0, 0, "NEW.DAT", ""},
        {"5Bh keeps one that is there", 0x5B00, "OLD.DAT", 0, 0, 0, err::kFileExists, 0, "OLD.DAT", "old"},
        {"5Bh in a missing directory", 0x5B00, "NODIR\\X.DAT", 0, 0, 0, err::kPathNotFound, 0, nullptr, nullptr},
        {"5Bh of a directory", 0x5B00, "SUB", 0, 0, 0, err::kFileExists, 0, nullptr, nullptr},
        {"5Bh stops .. at the root", 0x5B00, "..\\..\\UP.DAT", 0, 0, 0, 0, 0, "UP.DAT", ""},
        {"5Bh of a volume label", 0x5B00, "VOL.DAT", 0, 0x08, 0, err::kAccessDenied, 0, nullptr, nullptr},
        {"6Ch opens what is there", 0x6C00, "OLD.DAT", 2, 0, 0x01, 0, 1, "OLD.DAT", "old"},
        {"6Ch replaces what is there", 0x6C00, "OLD.DAT", 2, 0, 0x12, 0, 3, "OLD.DAT", ""},
        {"6Ch refuses what is there", 0x6C00, "OLD.DAT", 2, 0, 0x10, err::kFileExists, 0, "OLD.DAT", "old"},
        {"6Ch makes what is not", 0x6C00, "MADE.DAT", 2, 0, 0x10, 0, 2, "MADE.DAT", ""},
        {"6Ch opens only", 0x6C00, "MISSING.DAT", 0, 0, 0x01, err::kFileNotFound, 0, nullptr, nullptr},
        {"6Ch read-only to write", 0x6C00, "RO.DAT", 1, 0, 0x01, err::kAccessDenied, 0, "RO.DAT", "ro"},
        {"6Ch read-only to replace", 0x6C00, "RO.DAT", 0, 0, 0x12, err::kAccessDenied, 0, "RO.DAT", "ro"},
        {"6Ch read-only to read", 0x6C00, "RO.DAT", 0x40, 0, 0x01, 0, 1, "RO.DAT", "ro"},
        {"6Ch bad access", 0x6C00, "OLD.DAT", 3, 0, 0x01, err::kInvalidAccessCode, 0, "OLD.DAT", "old"},
        {"6Ch bad action", 0x6C00, "OLD.DAT", 2, 0, 0x03, err::kInvalidFunction, 0, "OLD.DAT", "old"},
        {"6Ch no action", 0x6C00, "OLD.DAT", 2, 0, 0x00, err::kInvalidFunction, 0, "OLD.DAT", "old"},
        {"6Ch with AL set", 0x6C01, "OLD.DAT", 2, 0, 0x01, err::kInvalidFunction, 0, "OLD.DAT", "old"},
        {"6Ch of a directory", 0x6C00, "SUB", 0, 0, 0x01, err::kAccessDenied, 0, nullptr, nullptr},
        {"6Ch of a device", 0x6C00, "NUL", 2, 0, 0x01, 0, 1, nullptr, nullptr},
        {"5Bh through a link out", 0x5B00, "OUT\\NEW.DAT", 0, 0, 0, err::kPathNotFound, 0, nullptr, nullptr},
        {"6Ch through a link out", 0x6C00, "OUT\\OUTSIDE.DAT", 2, 0, 0x12, err::kPathNotFound, 0, nullptr, nullptr},
        {"6Ch stops .. at the root", 0x6C00, "..\\OUTSIDE.DAT", 2, 0, 0x12, 0, 2, "OUTSIDE.DAT", ""},
    };
    const std::string host_path = (parent.path() / "OUTSIDE.DAT").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(app / "OLD.DAT", "old");
        const Outcome got = call(c.ax, c.name, c.bx, c.cx, c.dx);
        EXPECT_EQ(got.carry, c.error != 0);
        if (c.error) {
            EXPECT_EQ(got.ax, c.error);
        } else {
            EXPECT_GE(got.ax, 5);
            EXPECT_EQ(dos().close_handle(got.ax), 0);
            if (c.ax >> 8 == 0x6C) {
                EXPECT_EQ(got.cx, c.taken);
            }
        }
        if (c.host_file) {
            EXPECT_EQ(read_file(app / c.host_file), c.host_text);
        }
        EXPECT_EQ(read_file(parent.path() / "OUTSIDE.DAT"), "outside");
        std::error_code ec;
        for (const char* made : {"NEW.DAT", "UP.DAT", "MADE.DAT", "OUTSIDE.DAT", "VOL.DAT"})
            fs::remove(app / made, ec);
    }
    // Host paths are names inside the drive, which holds no such directory.
    EXPECT_EQ(call(0x5B00, host_path, 0, 0, 0).ax, err::kPathNotFound);
    EXPECT_EQ(call(0x6C00, host_path, 2, 0, 0x12).ax, err::kPathNotFound);
    EXPECT_EQ(read_file(parent.path() / "OUTSIDE.DAT"), "outside");
}

TEST_F(CreateOpen, UniqueFilesGetNewNamesInTheDirectoryGiven) {
    struct Case {
        const char* directory;
        uint16_t error;
        const char* lands_in;  // the host directory below the drive the files are made in
    };
    const Case cases[] = {
        {"C:\\", 0, ""},
        {"SUB\\", 0, "SUB"},
        {"SUB", 0, "SUB"},  // the backslash may be left out
        {"", 0, ""},        // the current directory
        {"..\\..\\", 0, ""},
        {"NOSUCH\\", err::kPathNotFound, nullptr},
        {"OLD.DAT\\", err::kPathNotFound, nullptr},
        {"Q:\\", err::kPathNotFound, nullptr},
        {"OUT\\", err::kPathNotFound, nullptr},  // a link out of the drive
    };
    std::string outside_dir = parent.path().string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        std::set<std::string> names;
        for (int n = 0; n < 2; ++n) {
            const Outcome got = call(0x5A00, c.directory, 0, 0, 0);
            ASSERT_EQ(got.carry, c.error != 0);
            if (c.error) {
                EXPECT_EQ(got.ax, c.error);
                continue;
            }
            EXPECT_EQ(dos().close_handle(got.ax), 0);
            // The buffer holds the directory as given, then the new name.
            const std::string written = name_at(kName);
            const std::string given = c.directory;
            ASSERT_EQ(written.substr(0, given.size()), given);
            std::string name = written.substr(given.size());
            if (!name.empty() && name[0] == '\\') name.erase(0, 1);
            EXPECT_EQ(name.size(), 8u) << written;
            EXPECT_TRUE(fs::is_regular_file(app / c.lands_in / name)) << written;
            EXPECT_EQ(fs::file_size(app / c.lands_in / name), 0u);
            names.insert(name);
            fs::remove(app / c.lands_in / name);
        }
        if (!c.error) {
            EXPECT_EQ(names.size(), 2u);
        }
    }
    EXPECT_EQ(call(0x5A00, outside_dir, 0, 0, 0).ax, err::kPathNotFound);
    EXPECT_EQ(call(0x5A00, "C:\\", 0, 0x10, 0).ax, err::kAccessDenied);  // a directory attribute
}

}  // namespace
}  // namespace korvante::dos::testing
