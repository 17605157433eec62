// DOS 4Eh and 4Fh with the disk transfer area: templates, attributes, the names the host
// has and DOS shows, and searches whose state the find block carries.
#include <sys/stat.h>

#include "dos/dos_fixture.h"
#include "dos/file_stamp.h"

namespace korvante::dos::testing {
namespace {

namespace fs = std::filesystem;
using machine::flags::CF;

constexpr machine::FarPtr kFirstArea{0x5000, 0x0000};
constexpr machine::FarPtr kSecondArea{0x5000, 0x0100};
constexpr uint16_t kName = 0x0100;

class Find : public DosTest {
protected:
    Find() {
        const fs::path c = drive_c.path();
        write_file(c / "data.txt", "data");
        write_file(c / "Report.Dat", "r1");
        write_file(c / "REPORT.DAT", "report");  // the same DOS name: listed once, as this
        write_file(c / "readme", "readme!");
        write_file(c / "RO.DAT", "ro");
        ::chmod((c / "RO.DAT").c_str(), 0444);
        write_file(c / "long_filename.txt", "");  // names DOS has no form for
        write_file(c / "two.dots.txt", "");
        write_file(c / "caf\xC3\xA9.txt", "");
        write_file(c / "nul", "");                  // a device's name
        fs::create_directory(c / "Sub");
        write_file(c / "Sub" / "Inner.Dat", "inner");
        fs::create_symlink("Sub/Inner.Dat", c / "IN.DAT");
        write_file(outside.path() / "secret", "secret");
        fs::create_symlink(outside.path() / "secret", c / "OUT.DAT");
        fs::create_symlink("missing.dat", c / "GONE.DAT");
        ::mkfifo((c / "PIPE").c_str(), 0644);
        fs::last_write_time(c / "data.txt", fs::file_time_type::clock::now());
    }

    std::string found_name(machine::FarPtr area) {
        std::string name;
        for (uint16_t i = 0; i < 13; ++i) {
            const uint8_t c = memory().read8(area.segment, uint16_t(area.offset + 0x1E + i));
            if (c == 0) break;
            name += char(c);
        }
        return name;
    }
    uint8_t found_attribute(machine::FarPtr area) {
        return memory().read8(area.segment, uint16_t(area.offset + 0x15));
    }
    uint32_t found_size(machine::FarPtr area) {
        return memory().read16(area.segment, uint16_t(area.offset + 0x1A)) |
               uint32_t(memory().read16(area.segment, uint16_t(area.offset + 0x1C))) << 16;
    }

    // Every name a search finds, in order, or the error of its find-first.
    std::string search(const char* pattern, uint16_t attributes) {
        dos().set_disk_transfer_area(kFirstArea);
        uint16_t e = dos().find_first(pattern, attributes);
        if (e) return "error " + std::to_string(e);
        std::string names;
        for (int n = 0; e == 0 && n < 100; ++n, e = dos().find_next()) {
            if (!names.empty()) names += ' ';
            names += found_name(kFirstArea);
        }
        EXPECT_EQ(e, err::kNoMoreFiles);
        EXPECT_EQ(dos().find_next(), err::kNoMoreFiles);  // and stays at the end
        return names;
    }

    // 4Eh or 4Fh through INT 21h into the area; the name found, or the error.
    std::string step(machine::FarPtr area, const char* pattern, uint16_t attributes = 0) {
        int21([&](machine::CpuState& s) {
            s.ax() = 0x1A00;
            s.ds() = area.segment;
            s.dx() = area.offset;
        });
        if (pattern) put_name(kCodeSegment, kName, pattern);
        const machine::CpuState s = int21([&](machine::CpuState& r) {
            r.ax() = pattern ? 0x4E00 : 0x4F00;
            r.cx() = attributes;
            r.dx() = kName;
        });
        if (s.flag(CF)) return "error " + std::to_string(s.regs[machine::AX]);
        return found_name(area);
    }

    TempDir outside;
};

TEST_F(Find, TemplatesAndAttributesChooseTheEntries) {
    struct Case {
        const char* pattern;
        uint16_t attributes;
        const char* names;
    };
    const Case cases[] = {
        {"*.*", 0, "DATA.TXT IN.DAT README REPORT.DAT RO.DAT"},
        {"*.*", attr::kDirectory, "DATA.TXT IN.DAT README REPORT.DAT RO.DAT SUB"},
        {"*.*", attr::kHidden | attr::kSystem | attr::kDirectory | attr::kReadOnly | attr::kArchive,
         "DATA.TXT IN.DAT README REPORT.DAT RO.DAT SUB"},
        {"????????.???", 0, "DATA.TXT IN.DAT README REPORT.DAT RO.DAT"},
        {"*", 0, "README"},  // no extension
        {"*.", 0, "README"},
        {"*.DAT", 0, "IN.DAT REPORT.DAT RO.DAT"},
        {"r*.*", 0, "README REPORT.DAT RO.DAT"},
        {"R?.DAT", 0, "RO.DAT"},  // '?' also takes the blank padding
        {"RE*X.*", 0, "README REPORT.DAT"},  // nothing after '*' counts
        {"data.txt", 0, "DATA.TXT"},
        {"SUB", 0, "error 18"},  // a directory only when asked for
        {"SUB", attr::kDirectory, "SUB"},
        {"SUB\\*.*", attr::kDirectory, ". .. INNER.DAT"},
        {"\\SUB\\*.*", 0, "INNER.DAT"},
        {"SUB\\..\\*.TXT", 0, "DATA.TXT"},
        {"C:*.TXT", 0, "DATA.TXT"},
        {"OUT.DAT", 0, "error 18"},  // a link out of the drive
        {"GONE.DAT", 0, "error 18"},
        {"PIPE", 0, "error 18"},
        {"NUL", 0, "NUL"},  // a device, found everywhere
        {"SUB\\PRN.TXT", 0, "PRN"},
        {"NOSUCH.*", 0, "error 18"},
        {"*.*", attr::kVolumeLabel, "error 18"},  // no drive has a label
        {"*.*", attr::kVolumeLabel | attr::kArchive, "error 18"},
        {"NOSUCH\\*.*", 0, "error 3"},
        {"Q:*.*", 0, "error 3"},
        {"SUB\\", 0, "error 3"},
        {"TOOLONGNAME.*", 0, "error 2"},
        {"A|B.*", 0, "error 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search(c.pattern, c.attributes), c.names) << c.pattern;
    }
}

TEST_F(Find, TheFindBlockDescribesTheEntry) {
    struct Case {
        const char* pattern;
        uint8_t attribute;
        uint32_t size;
    };
    const Case cases[] = {
        {"DATA.TXT", attr::kArchive, 4},
        {"RO.DAT", attr::kArchive | attr::kReadOnly, 2},
        {"REPORT.DAT", attr::kArchive, 6},
        {"IN.DAT", attr::kArchive, 5},  // as the file it leads to
        {"SUB", attr::kDirectory, 0},
        {"CON", attr::kDevice, 0},
    };
    dos().set_disk_transfer_area(kFirstArea);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        memory().fill(kFirstArea.segment, kFirstArea.offset, 0x2B, 0xEE);
        ASSERT_EQ(dos().find_first(c.pattern, attr::kDirectory), 0);
        EXPECT_EQ(found_attribute(kFirstArea), c.attribute);
        EXPECT_EQ(found_size(kFirstArea), c.size);
        EXPECT_EQ(memory().read8(kFirstArea.segment, 0x1E + 12), 0);  // the name is padded with zeros
    }
    struct stat st {};
    ASSERT_EQ(::stat((drive_c.path() / "data.txt").c_str(), &st), 0);
    ASSERT_EQ(dos().find_first("DATA.TXT", 0), 0);
    const FileStamp stamp = stamp_of_host_time(st.st_mtime);
    EXPECT_EQ(memory().read16(kFirstArea.segment, 0x16), stamp.time);
    EXPECT_EQ(memory().read16(kFirstArea.segment, 0x18), stamp.date);
}

TEST_F(Find, TwoSearchesRunSideBySideInTwoAreas) {
    // The default area is the PSP's command tail, until 1Ah moves it.
    const machine::CpuState s = int21([](machine::CpuState& r) { r.ax() = 0x2F00; });
    EXPECT_EQ(s.sregs[machine::ES], kPsp);
    EXPECT_EQ(s.regs[machine::BX], 0x0080);

    EXPECT_EQ(step(kFirstArea, "*.DAT"), "IN.DAT");
    EXPECT_EQ(step(kSecondArea, "SUB\\*.*", attr::kDirectory), ".");
    EXPECT_EQ(step(kFirstArea, nullptr), "REPORT.DAT");
    EXPECT_EQ(step(kSecondArea, nullptr), "..");
    EXPECT_EQ(step(kSecondArea, nullptr), "INNER.DAT");
    EXPECT_EQ(step(kFirstArea, nullptr), "RO.DAT");
    EXPECT_EQ(step(kSecondArea, nullptr), "error 18");
    EXPECT_EQ(step(kFirstArea, nullptr), "error 18");
    // The search lies in the block: a copy carries on where the original was.
    EXPECT_EQ(step(kFirstArea, "*.*"), "DATA.TXT");
    std::vector<uint8_t> saved(0x2B);
    memory().read_block(kFirstArea.segment, kFirstArea.offset, saved);
    memory().write_block(kSecondArea.segment, kSecondArea.offset, saved);
    EXPECT_EQ(step(kFirstArea, nullptr), "IN.DAT");
    EXPECT_EQ(step(kSecondArea, nullptr), "IN.DAT");
}

TEST_F(Find, FilesDeletedOrMadeDuringASearchMissNoEntry) {
    std::vector<std::string> found;
    dos().set_disk_transfer_area(kFirstArea);
    for (uint16_t e = dos().find_first("*.*", 0); e == 0; e = dos().find_next()) {
        found.push_back(found_name(kFirstArea));
        if (found.back() == "RO.DAT") continue;  // DOS refuses to delete it
        EXPECT_EQ(dos().delete_file(found.back()), 0) << found.back();
        if (found.size() == 1) write_file(drive_c.path() / "ZZ.NEW", "");  // made as it goes
    }
    EXPECT_EQ(found, (std::vector<std::string>{"DATA.TXT", "IN.DAT", "README", "REPORT.DAT",
                                               "RO.DAT", "ZZ.NEW"}));
    // The second host name of REPORT.DAT stands for it now.
    EXPECT_EQ(search("*.*", 0), "REPORT.DAT RO.DAT");
}

TEST_F(Find, AFindBlockThatNamesNoSearchFindsNoMore) {
    dos().set_disk_transfer_area(kFirstArea);
    memory().fill(kFirstArea.segment, kFirstArea.offset, 0x2B, 0xA5);  // never a search
    EXPECT_EQ(dos().find_next(), err::kNoMoreFiles);

    // A search whose directory's place has been given to others since.
    ASSERT_EQ(dos().find_first("*.*", 0), 0);
    std::vector<uint8_t> old(0x2B);
    memory().read_block(kFirstArea.segment, kFirstArea.offset, old);
    for (int i = 0; i < 40; ++i) {
        const std::string dir = std::string("D").append(std::to_string(i));
        fs::create_directory(drive_c.path() / dir);
        write_file(drive_c.path() / dir / "F", "");
        ASSERT_EQ(dos().find_first((dir + "\\F").c_str(), 0), 0);
    }
    memory().write_block(kFirstArea.segment, kFirstArea.offset, old);
    EXPECT_EQ(dos().find_next(), err::kNoMoreFiles);
}

// A search lists the directory it opened: a directory swapped for a link to one outside
// the drive between two calls shows nothing of the outside, and a new search there finds
// no such path.
TEST_F(Find, ASearchListsTheDirectoryItOpenedWhateverItsPathLeadsToLater) {
    const fs::path c = drive_c.path();
    write_file(c / "Sub" / "Second.Dat", "second");
    fs::create_directory(outside.path() / "dir");
    write_file(outside.path() / "dir" / "SECRET.TXT", "secret");
    write_file(outside.path() / "dir" / "INNER.DAT", "outside, and larger");

    dos().set_disk_transfer_area(kFirstArea);
    ASSERT_EQ(dos().find_first("SUB\\*.*", attr::kDirectory), 0);
    std::string names = found_name(kFirstArea);
    fs::rename(c / "Sub", c / "OLD");
    fs::create_directory_symlink(outside.path() / "dir", c / "Sub");
    uint32_t inner_size = 0;
    while (dos().find_next() == 0) {
        names += ' ' + found_name(kFirstArea);
        if (found_name(kFirstArea) == "INNER.DAT") inner_size = found_size(kFirstArea);
    }
    EXPECT_EQ(names, ". .. INNER.DAT SECOND.DAT");
    EXPECT_EQ(inner_size, 5u);
    EXPECT_EQ(search("SUB\\*.*", attr::kDirectory), "error 3");

    // The same path leading to another directory of the drive starts a search of its own.
    fs::remove(c / "Sub");
    fs::create_directory(c / "Sub");
    write_file(c / "Sub" / "NEW.DAT", "new");
    EXPECT_EQ(search("SUB\\*.DAT", 0), "NEW.DAT");
}

}  // namespace
}  // namespace korvante::dos::testing
