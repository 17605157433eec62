// DOS functions on names and directories through INT 21h: 41h delete, 56h rename, 39h,
// 3Ah and 3Bh directories, 47h the current directory, 43h attributes, 57h file stamps.
#include <sys/stat.h>

#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

namespace fs = std::filesystem;
using machine::flags::CF;

// Offsets in segment 3000h, clear of the code that int21() puts at FF00h and the stack below
// FFF0h. The first name has 128 bytes with its zero; a longer one would be overwritten by the
// second, which call() stores after it.
constexpr uint16_t kName = 0x0100;
constexpr uint16_t kSecond = 0x0180;
constexpr uint16_t kBuffer = 0x0200;

class Entries : public DosTest {
protected:
    // Drive D has to be in the settings before the first INT 21h builds the machine. plant()
    // touches only host files and may run here.
    Entries() {
        settings.drives['D'] = drive_d.path();
        fs::create_directory(drive_d.path() / "X");
        plant();
    }

    // The tree every row starts from.
    void plant() {
        const fs::path c = drive_c.path();
        for (const fs::directory_entry& e : fs::directory_iterator(c)) fs::remove_all(e.path());
        write_file(c / "data.txt", "data");
        write_file(c / "RO.DAT", "ro");
        // No write bit is what DOS sees as read-only. The next plant() can still remove the file,
        // as that depends on the directory's permissions.
        fs::permissions(c / "RO.DAT", fs::perms(0444));
        fs::create_directory(c / "Sub");
        write_file(c / "Sub" / "Inner.Dat", "inner");
        fs::create_directory(c / "EMPTY");
        fs::create_symlink("Sub/Inner.Dat", c / "IN.DAT");
    }

    // DOS function AX on the names at DS:DX and ES:DI, with CX; 0 or the error number.
    uint16_t call(uint16_t ax, std::string_view name, std::string_view second = {}, uint16_t cx = 0) {
        // Both names are stored for every function, with an empty second one where only DS:DX is
        // used.
        put_name(kCodeSegment, kName, name);
        put_name(kCodeSegment, kSecond, second);
        const machine::CpuState s = int21([&](machine::CpuState& r) {
            r.ax() = ax;
            r.dx() = kName;
            r.di() = kSecond;
            r.cx() = cx;
        });
        last = s;
        // AX is an error number only with the carry set, so success becomes 0 whatever AX holds.
        // Other results are read from last.
        return s.flag(CF) ? s.regs[machine::AX] : uint16_t(0);
    }
    // Looks at the entry itself, so a link counts as present even when the file it leads to is
    // gone.
    bool there(const char* relative) const {
        return fs::exists(fs::symlink_status(drive_c.path() / relative));
    }
    // DL is 0 for the current drive, 3 for C: and 4 for D:. The path comes back at DS:SI, ended by
    // a zero, without drive or leading backslash. An error is returned as text, so callers can
    // compare either outcome with one string.
    std::string current(uint8_t drive) {
        const machine::CpuState s = int21([&](machine::CpuState& r) {
            r.ax() = 0x4700;
            r.dx() = drive;
            r.si() = kBuffer;
        });
        last = s;
        if (s.flag(CF)) return "error " + std::to_string(s.regs[machine::AX]);
        std::string path;
        for (uint16_t i = kBuffer; memory().read8(kCodeSegment, i) != 0; ++i)
            path += char(memory().read8(kCodeSegment, i));
        return path;
    }
    // Any of the three write bits will do; a file that is missing counts as not writable.
    bool host_writable(const char* relative) const {
        struct stat st {};
        return ::stat((drive_c.path() / relative).c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
    }

    // Each row runs on a fresh tree; gone and kept are host names that must be absent and
    // present afterwards.
    struct Case {
        // A null gone or kept skips that check, but second has to be "" when unused, because it is
        // added to the trace text.
        const char* name;
        const char* second;
        uint16_t error;
        const char* gone;
        const char* kept;
    };
    void run_cases(uint16_t ax, std::span<const Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + c.second);
            plant();
            EXPECT_EQ(call(ax, c.name, c.second), c.error);
            if (c.gone) {
                EXPECT_FALSE(there(c.gone));
            }
            if (c.kept) {
                EXPECT_TRUE(there(c.kept));
            }
        }
    }

    TempDir drive_d;
    // The registers after the latest INT 21h, overwritten by each helper call.
    machine::CpuState last;
};

TEST_F(Entries, DeleteTakesOneFileByNameAndNoWildcards) {
    // RO.DAT is refused on account of its attribute: the host would allow the removal, which needs
    // write permission on the directory only.
    const Case cases[] = {
        {"DATA.TXT", "", 0, "data.txt", "RO.DAT"},
        {"c:\\sub\\inner.dat", "", 0, "Sub/Inner.Dat", "Sub"},
        {"IN.DAT", "", 0, "IN.DAT", "Sub/Inner.Dat"},  // a link goes itself
        {"NOSUCH.DAT", "", err::kFileNotFound, nullptr, "data.txt"},
        {"NOSUCH\\DATA.TXT", "", err::kPathNotFound, nullptr, "data.txt"},
        {"*.TXT", "", err::kFileNotFound, nullptr, "data.txt"},
        {"DATA.?XT", "", err::kFileNotFound, nullptr, "data.txt"},
        {"RO.DAT", "", err::kAccessDenied, nullptr, "RO.DAT"},
        {"SUB", "", err::kAccessDenied, nullptr, "Sub"},
        {"Q:DATA.TXT", "", err::kPathNotFound, nullptr, "data.txt"},
    };
    run_cases(0x4100, cases);
}

TEST_F(Entries, RenameMovesFilesInTheirDriveAndRenamesDirectoriesInPlace) {
    // A file may move to another directory of its drive, a directory may only change its name
    // where it is: SUB to SUB2 works, SUB to EMPTY\SUB does not. Data.Txt is refused because names
    // match without regard to case and so the target already exists.
    const Case cases[] = {
        {"DATA.TXT", "new.txt", 0, "data.txt", "NEW.TXT"},
        {"DATA.TXT", "SUB\\DATA.TXT", 0, "data.txt", "Sub/DATA.TXT"},
        {"SUB\\INNER.DAT", "..\\INNER.DAT", 0, "Sub/Inner.Dat", "INNER.DAT"},
        {"RO.DAT", "RO2.DAT", 0, "RO.DAT", "RO2.DAT"},  // read-only names may change
        {"IN.DAT", "IN2.DAT", 0, "IN.DAT", "Sub/Inner.Dat"},  // the link moves, not its file
        {"SUB", "SUB2", 0, "Sub", "SUB2/Inner.Dat"},
        {"SUB", "EMPTY\\SUB", err::kAccessDenied, "EMPTY/SUB", "Sub"},
        {"DATA.TXT", "RO.DAT", err::kAccessDenied, nullptr, "data.txt"},  // never replaces
        {"DATA.TXT", "Data.Txt", err::kAccessDenied, nullptr, "data.txt"},
        {"DATA.TXT", "SUB", err::kAccessDenied, nullptr, "data.txt"},
        {"NOSUCH.TXT", "X.TXT", err::kFileNotFound, "X.TXT", nullptr},
        {"DATA.TXT", "NOSUCH\\X.TXT", err::kPathNotFound, nullptr, "data.txt"},
        {"DATA.TXT", "*.BAK", err::kFileNotFound, nullptr, "data.txt"},
        {"*.TXT", "X.BAK", err::kFileNotFound, "X.BAK", "data.txt"},
        {"DATA.TXT", "D:\\DATA.TXT", err::kNotSameDevice, nullptr, "data.txt"},
    };
    run_cases(0x5600, cases);
    // The rows look at drive C only; this makes sure that the refused move left no copy on D.
    EXPECT_FALSE(fs::exists(drive_d.path() / "DATA.TXT"));
}

TEST_F(Entries, DirectoriesAreMadeAndRemovedByPath) {
    const Case make[] = {
        {"new", "", 0, nullptr, "NEW"},
        {"SUB\\DEEPER", "", 0, nullptr, "Sub/DEEPER"},
        {"SUB", "", err::kAccessDenied, nullptr, "Sub/Inner.Dat"},
        {"DATA.TXT", "", err::kAccessDenied, nullptr, "data.txt"},
        {"NOSUCH\\NEW", "", err::kPathNotFound, "NOSUCH", nullptr},
        {"BAD|NAME", "", err::kPathNotFound, nullptr, nullptr},
        {"NUL", "", err::kAccessDenied, "NUL", nullptr},
    };
    run_cases(0x3900, make);
    // A name that is no directory gives kPathNotFound, whether it is a file or missing, and so
    // does the root. A directory with entries gives kAccessDenied and keeps them.
    const Case remove[] = {
        {"EMPTY", "", 0, "EMPTY", nullptr},
        {"SUB", "", err::kAccessDenied, nullptr, "Sub/Inner.Dat"},  // not empty
        {"DATA.TXT", "", err::kPathNotFound, nullptr, "data.txt"},
        {"NOSUCH", "", err::kPathNotFound, nullptr, nullptr},
        {"\\", "", err::kPathNotFound, nullptr, nullptr},
    };
    run_cases(0x3A00, remove);

    // Starts from a fresh tree, then enters EMPTY. It could be removed otherwise, so the error
    // comes from its being current. The name needs its backslash, or it would mean EMPTY\EMPTY.
    plant();
    ASSERT_EQ(call(0x3B00, "EMPTY"), 0);
    EXPECT_EQ(call(0x3A00, "\\EMPTY"), err::kRemoveCurrentDirectory);
    EXPECT_TRUE(there("EMPTY"));
}

// Rows in order: each drive keeps its own current directory, relative names start there,
// and ".." never climbs above the root.
TEST_F(Entries, EachDriveHasACurrentDirectory) {
    struct Step {
        const char* path;
        uint16_t error;
        const char* c;  // 47h for C: and D: afterwards
        const char* d;
    };
    // D:X changes the directory of D without making D the current drive, so the ".." after it
    // takes C from EMPTY to the root and leaves D at X. A refused step changes neither.
    const Step steps[] = {
        {"SUB", 0, "SUB", ""},
        {"..\\..", 0, "", ""},
        {"sub\\", 0, "SUB", ""},
        {"EMPTY", err::kPathNotFound, "SUB", ""},  // relative: SUB\EMPTY
        {"\\EMPTY", 0, "EMPTY", ""},
        {"D:X", 0, "EMPTY", "X"},
        {"..", 0, "", "X"},
        {"\\DATA.TXT", err::kPathNotFound, "", "X"},
        {"Q:\\", err::kPathNotFound, "", "X"},
        {"C:\\SUB\\.\\..\\SUB", 0, "SUB", "X"},
    };
    // There is no plant() between the steps: each starts where the one before it ended.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.path);
        EXPECT_EQ(call(0x3B00, s.path), s.error);
        EXPECT_EQ(current(3), s.c);
        EXPECT_EQ(current(4), s.d);
    }
    EXPECT_EQ(current(0), "SUB");  // the current drive's
    // Belongs to the current(0) call just above; the next call replaces last.
    EXPECT_EQ(last.ax(), 0x0100);
    EXPECT_EQ(current(5), "error 15");  // an unmapped drive
    // 27 is one past Z:, which is 26.
    EXPECT_EQ(current(27), "error 15");

    // Names without a leading backslash start in the current directory.
    const auto inner = dos().open_file("INNER.DAT", 0);
    // C: stands at SUB after the last step, so this is Sub/Inner.Dat, while DATA.TXT further down
    // is not found without its backslash.
    ASSERT_TRUE(inner.ok());
    EXPECT_EQ(dos().close_handle(inner.value), 0);
    EXPECT_TRUE(dos().open_file("C:INNER.DAT", 0).ok());
    EXPECT_TRUE(dos().open_file("\\DATA.TXT", 0).ok());
    EXPECT_EQ(dos().open_file("DATA.TXT", 0).error, err::kFileNotFound);
    EXPECT_EQ(dos().open_file("..\\..\\..\\DATA.TXT", 0).error, 0);
    const auto made = dos().create_file("NEW.DAT", 0);
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(there("Sub/NEW.DAT"));

    // A current directory taken away on the host leaves relative names nowhere to go.
    fs::rename(drive_c.path() / "Sub", drive_c.path() / "Gone");
    // The missing part is the directory, so this is a path error and not a missing file.
    EXPECT_EQ(dos().open_file("INNER.DAT", 0).error, err::kPathNotFound);
    EXPECT_TRUE(dos().open_file("\\GONE\\INNER.DAT", 0).ok());
}

TEST_F(Entries, AttributesKeepReadOnlyAsTheWritePermission) {
    struct Get {
        const char* name;
        uint16_t error;
        uint8_t attributes;
    };
    // RO.DAT is read-only through its mode 0444 alone. IN.DAT reports the attributes of the file
    // it leads to.
    const Get gets[] = {
        {"DATA.TXT", 0, attr::kArchive},
        {"RO.DAT", 0, attr::kArchive | attr::kReadOnly},
        {"IN.DAT", 0, attr::kArchive},
        {"SUB", 0, attr::kDirectory},
        {"NUL", 0, attr::kDevice},
        {"NOSUCH", err::kFileNotFound, 0},
        {"NOSUCH\\X", err::kPathNotFound, 0},
        {"*.DAT", err::kFileNotFound, 0},
    };
    for (const Get& g : gets) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(call(0x4300, g.name), g.error);
        if (g.error == 0) {
            EXPECT_EQ(last.cx(), g.attributes);
        }
    }

    struct Set {
        const char* name;
        uint16_t attributes;
        uint16_t error;
        const char* writable;  // a host file that must be writable afterwards, or not
        bool expect_writable;
    };
    // The value replaces the old attributes, so kArchive without kReadOnly makes RO.DAT writable
    // again. Hidden and system are accepted and leave the write permission alone. One bit that
    // cannot be set refuses the whole call: kDirectory with kReadOnly leaves data.txt writable.
    const Set sets[] = {
        {"DATA.TXT", attr::kReadOnly, 0, "data.txt", false},
        {"RO.DAT", attr::kArchive, 0, "RO.DAT", true},
        {"DATA.TXT", attr::kHidden | attr::kSystem | attr::kArchive, 0, "data.txt", true},
        {"DATA.TXT", attr::kVolumeLabel, err::kAccessDenied, "data.txt", true},
        {"DATA.TXT", attr::kDirectory | attr::kReadOnly, err::kAccessDenied, "data.txt", true},
        {"DATA.TXT", 0x80, err::kAccessDenied, "data.txt", true},
        {"SUB", attr::kHidden, 0, nullptr, false},
        {"IN.DAT", attr::kReadOnly, err::kAccessDenied, "Sub/Inner.Dat", true},
        {"NUL", 0, err::kAccessDenied, nullptr, false},
        {"NOSUCH", 0, err::kFileNotFound, nullptr, false},
    };
    for (const Set& c : sets) {
        SCOPED_TRACE(c.name);
        plant();
        EXPECT_EQ(call(0x4301, c.name, "", c.attributes), c.error);
        if (c.writable) {
            EXPECT_EQ(host_writable(c.writable), c.expect_writable);
        }
    }

    plant();
    ASSERT_EQ(call(0x4301, "DATA.TXT", "", attr::kReadOnly), 0);
    EXPECT_EQ(call(0x4300, "DATA.TXT"), 0);
    // Archive is reported although only read-only was set.
    EXPECT_EQ(last.cx(), attr::kReadOnly | attr::kArchive);
    EXPECT_EQ(dos().open_file("DATA.TXT", 2).error, err::kAccessDenied);
    EXPECT_EQ(call(0x4100, "DATA.TXT"), err::kAccessDenied);
    EXPECT_EQ(call(0x4302, "DATA.TXT"), err::kInvalidFunction);
}

TEST_F(Entries, FileStampsGoThroughTheHandle) {
    // 8 * 3600 + 30 * 60 is 30600 seconds, 08:30. Both settings have to precede the first dos()
    // below.
    settings.fixed_clock_seconds = 8 * 3600 + 30 * 60;
    settings.start_date = std::chrono::year(1995) / 6 / 15;
    const auto file = dos().open_file("DATA.TXT", 0);
    ASSERT_TRUE(file.ok());
    // Works like call(), but with a handle in BX. When reading a stamp the default argument merely
    // fills CX and DX, and the answer is in last.
    auto stamp = [&](uint16_t ax, uint16_t handle, FileStamp s = {}) {
        const machine::CpuState r = int21([&](machine::CpuState& in) {
            in.ax() = ax;
            in.bx() = handle;
            in.cx() = s.time;
            in.dx() = s.date;
        });
        last = r;
        return r.flag(CF) ? r.regs[machine::AX] : uint16_t(0);
    };
    struct Stamp {
        FileStamp set;
        uint16_t error;
    };
    // The year is held as 7 bits counted from 1980, so 2107 is the last one, and seconds count in
    // steps of two, so 58 is the highest. In the last row the seconds field is 0 before the 30 is
    // put in, which stands for 60 seconds.
    const Stamp cases[] = {
        {pack_stamp(2024, 2, 29, 13, 45, 30), 0},
        {pack_stamp(1980, 1, 1, 0, 0, 0), 0},
        {pack_stamp(2107, 12, 31, 23, 59, 58), 0},
        {pack_stamp(2023, 2, 29, 12, 0, 0), err::kInvalidData},
        {pack_stamp(2024, 13, 1, 12, 0, 0), err::kInvalidData},
        {pack_stamp(2024, 1, 0, 12, 0, 0), err::kInvalidData},
        {pack_stamp(2024, 1, 1, 24, 0, 0), err::kInvalidData},
        {pack_stamp(2024, 1, 1, 12, 60, 0), err::kInvalidData},
        {{uint16_t(pack_stamp(2024, 1, 1, 12, 0, 0).time | 30), pack_stamp(2024, 1, 1, 12, 0, 0).date},
         err::kInvalidData},  // 60 seconds
    };
    // Follows the accepted rows only. The third one leaves 2107-12-31 23:59:58, which every
    // refused row after it has to read back unchanged.
    FileStamp kept = pack_stamp(2024, 2, 29, 13, 45, 30);
    for (const Stamp& c : cases) {
        SCOPED_TRACE(c.set.date);
        EXPECT_EQ(stamp(0x5701, file.value, c.set), c.error);
        if (c.error == 0) kept = c.set;
        EXPECT_EQ(stamp(0x5700, file.value), 0);
        EXPECT_EQ((FileStamp{last.cx(), last.dx()}), kept);
    }
    // The host keeps the stamp as the file's time of change, in local time.
    ASSERT_EQ(stamp(0x5701, file.value, pack_stamp(2024, 2, 29, 13, 45, 30)), 0);
    const std::time_t mtime = std::chrono::system_clock::to_time_t(
        std::chrono::file_clock::to_sys(fs::last_write_time(drive_c.path() / "data.txt")));
    EXPECT_EQ(stamp_of_host_time(mtime), pack_stamp(2024, 2, 29, 13, 45, 30));
    // Host time 0 falls in 1970 or just before, earlier than a stamp can express, and becomes the
    // first possible stamp.
    EXPECT_EQ(stamp_of_host_time(0), pack_stamp(1980, 1, 1, 0, 0, 0));

    // A device has the emulated date and time.
    EXPECT_EQ(stamp(0x5700, 1), 0);
    EXPECT_EQ(last.dx(), pack_stamp(1995, 6, 15, 0, 0, 0).date);
    // The hour is in the top five bits of the time, here 8 from 08:30; minutes and seconds are not
    // compared.
    EXPECT_EQ(last.cx() >> 11, 8);
    EXPECT_EQ(stamp(0x5700, 30), err::kInvalidHandle);
    EXPECT_EQ(stamp(0x5702, file.value), err::kInvalidFunction);
}

}  // namespace
}  // namespace korvante::dos::testing
