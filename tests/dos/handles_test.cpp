#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <new>

#include "dos/dos_fixture.h"

// Counts the allocations of this test program, so that a test can see that a transfer
// makes none.
namespace {
std::size_t allocations = 0;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // the pair below matches
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace korvante::dos::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kBuf = 0x5000;

class Handles : public DosTest {
protected:
    void put(std::string_view text) { memory().write_text(kBuf, 0, text); }
    std::string got(uint16_t count) {
        std::string s(count, '\0');
        for (uint16_t i = 0; i < count; ++i) s[i] = char(memory().read8(kBuf, i));
        return s;
    }
};

TEST_F(Handles, ReadWriteSeekAndCloseMoveTheDosPosition) {
    write_file(drive_c.path() / "cust.dat", "0123456789");
    auto h = dos().open_file("CUST.DAT", 2);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.value, 5);  // the standard handles come first

    auto r = dos().read_handle(h.value, kBuf, 0, 4);
    EXPECT_EQ(r.value, 4);
    EXPECT_EQ(got(4), "0123");
    put("ab");
    EXPECT_EQ(dos().write_handle(h.value, kBuf, 0, 2).value, 2);  // at position 4
    EXPECT_EQ(dos().seek_handle(h.value, 1, -3).value, 3u);
    EXPECT_EQ(dos().read_handle(h.value, kBuf, 0, 100).value, 7);  // up to the end only
    EXPECT_EQ(got(7), "3ab6789");
    EXPECT_EQ(dos().read_handle(h.value, kBuf, 0, 100).value, 0);  // at the end

    // Beyond the end is allowed; a write there extends the file with zeros between.
    EXPECT_EQ(dos().seek_handle(h.value, 2, 2).value, 12u);
    put("Z");
    EXPECT_EQ(dos().write_handle(h.value, kBuf, 0, 1).value, 1);
    EXPECT_EQ(read_file(drive_c.path() / "cust.dat"), std::string("0123ab6789\0\0Z", 13));

    // A write of nothing makes the file end at the position.
    ASSERT_TRUE(dos().seek_handle(h.value, 0, 5).ok());
    EXPECT_TRUE(dos().write_handle(h.value, kBuf, 0, 0).ok());
    EXPECT_EQ(read_file(drive_c.path() / "cust.dat"), "0123a");
    ASSERT_TRUE(dos().seek_handle(h.value, 0, 8).ok());
    EXPECT_TRUE(dos().write_handle(h.value, kBuf, 0, 0).ok());
    EXPECT_EQ(fs::file_size(drive_c.path() / "cust.dat"), 8u);

    EXPECT_EQ(dos().close_handle(h.value), 0);
    EXPECT_EQ(dos().read_handle(h.value, kBuf, 0, 1).error, err::kInvalidHandle);
}

// Transfers go straight between the host file and emulated memory, wrapping at the end of
// the segment and of the megabyte as the 8086's addresses do, and allocate nothing.
TEST_F(Handles, TransfersWrapInPlace) {
    struct Case {
        uint16_t segment, offset, count;
    };
    const Case cases[] = {
        {0x5000, 0x0000, 0x0100},
        {0x5000, 0xFFFE, 0x0004},  // the segment's end
        {0xFFFF, 0x0008, 0x0010},  // the megabyte's end inside the segment
        {0xFFF0, 0xFFF8, 0x0110},  // both: three pieces of memory
        {0x5000, 0x0000, 0xFFFF},
    };
    std::string pattern(0xFFFF, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = char(i * 7 + i / 251);
    write_file(drive_c.path() / "in.dat", pattern);
    const auto in = dos().open_file("IN.DAT", 0);
    const auto out = dos().create_file("OUT.DAT", 0);
    ASSERT_TRUE(in.ok() && out.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.segment) << 16 | c.offset);
        ASSERT_TRUE(dos().seek_handle(in.value, 0, 0).ok());
        ASSERT_TRUE(dos().seek_handle(out.value, 0, 0).ok());
        const std::size_t before = allocations;
        const auto got = dos().read_handle(in.value, c.segment, c.offset, c.count);
        const auto put = dos().write_handle(out.value, c.segment, c.offset, c.count);
        EXPECT_EQ(allocations, before);
        EXPECT_EQ(got.value, c.count);
        EXPECT_EQ(put.value, c.count);
        for (uint16_t i = 0; i < c.count; ++i)
            ASSERT_EQ(memory().read8(c.segment, uint16_t(c.offset + i)), uint8_t(pattern[i])) << i;
        EXPECT_EQ(read_file(drive_c.path() / "OUT.DAT").substr(0, c.count),
                  pattern.substr(0, c.count));
    }
}

TEST_F(Handles, RefusalsCarryDosErrorNumbers) {
    write_file(drive_c.path() / "ro.dat", "x");
    const auto ro = dos().open_file("RO.DAT", 0);
    const auto wo = dos().open_file("RO.DAT", 1);
    EXPECT_EQ(dos().write_handle(ro.value, kBuf, 0, 1).error, err::kAccessDenied);
    EXPECT_EQ(dos().read_handle(wo.value, kBuf, 0, 1).error, err::kAccessDenied);
    EXPECT_EQ(dos().open_file("RO.DAT", 3).error, err::kInvalidAccessCode);
    EXPECT_EQ(dos().open_file("RO.DAT", 0x42).error, 0);  // sharing bits are accepted
    EXPECT_EQ(dos().open_file("MISSING.DAT", 0).error, err::kFileNotFound);
    EXPECT_EQ(dos().open_file("NODIR\\X.DAT", 0).error, err::kPathNotFound);
    EXPECT_EQ(dos().close_handle(30), err::kInvalidHandle);
    EXPECT_EQ(dos().close_handle(999), err::kInvalidHandle);
    EXPECT_EQ(dos().seek_handle(ro.value, 3, 0).error, err::kInvalidFunction);
    fs::create_directory(drive_c.path() / "DIR");
    EXPECT_EQ(dos().open_file("DIR", 0).error, err::kAccessDenied);
    EXPECT_EQ(dos().create_file("DIR", 0).error, err::kAccessDenied);
    // A file created read-only is writable through its handle, and only through it.
    const auto made = dos().create_file("LOCKED.DAT", 0x01);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(dos().write_handle(made.value, kBuf, 0, 1).value, 1);
    EXPECT_EQ(dos().create_file("LOCKED.DAT", 0).error, err::kAccessDenied);
    EXPECT_EQ(dos().open_file("LOCKED.DAT", 2).error, err::kAccessDenied);
    EXPECT_TRUE(dos().open_file("LOCKED.DAT", 0).ok());
}

TEST_F(Handles, ThirtyFiveFilesCanBeOpenAtOnce) {
    write_file(drive_c.path() / "A.DAT", "");
    uint16_t last = 0;
    for (int i = 0; i < 35; ++i) {
        auto h = dos().open_file("A.DAT", 0);
        ASSERT_TRUE(h.ok()) << i;
        last = h.value;
    }
    EXPECT_EQ(last, 39);
    EXPECT_EQ(dos().open_file("A.DAT", 0).error, err::kTooManyOpenFiles);
    EXPECT_EQ(dos().close_handle(17), 0);
    EXPECT_EQ(dos().open_file("A.DAT", 0).value, 17);  // the lowest free handle again
}

// Every call that takes a handle refuses the first one past the table as it refuses any
// other handle that is not open, and the last one of the table works.
TEST_F(Handles, TheHandleBoundIsTheSameForEveryCall) {
    write_file(drive_c.path() / "A.DAT", "abc");
    uint16_t last = 0;
    for (Result<uint16_t> h; (h = dos().open_file("A.DAT", 2)).ok();) last = h.value;
    ASSERT_EQ(last, 39);
    for (const uint16_t handle : {uint16_t(40), uint16_t(41), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(dos().read_handle(handle, kBuf, 0, 1).error, err::kInvalidHandle);
        EXPECT_EQ(dos().write_handle(handle, kBuf, 0, 1).error, err::kInvalidHandle);
        EXPECT_EQ(dos().seek_handle(handle, 0, 0).error, err::kInvalidHandle);
        EXPECT_EQ(dos().file_stamp(handle).error, err::kInvalidHandle);
        EXPECT_EQ(dos().set_file_stamp(handle, {0, 0x21}), err::kInvalidHandle);
        EXPECT_EQ(dos().close_handle(handle), err::kInvalidHandle);
    }
    EXPECT_EQ(dos().read_handle(39, kBuf, 0, 3).value, 3);
    EXPECT_EQ(got(3), "abc");
    EXPECT_EQ(dos().seek_handle(39, 2, 0).value, 3u);
    EXPECT_EQ(dos().close_handle(39), 0);
    EXPECT_EQ(dos().close_handle(39), err::kInvalidHandle);
    EXPECT_EQ(dos().open_file("A.DAT", 0).value, 39);
}

TEST_F(Handles, DevicesAndThePrinterHandle) {
    auto printer = std::make_shared<CollectingPrinter>();
    settings.printer = printer;
    put("LINE\r\n");
    EXPECT_EQ(dos().write_handle(4, kBuf, 0, 6).value, 6);
    const auto prn = dos().open_file("C:\\ANY\\LPT1.TXT", 1);
    ASSERT_TRUE(prn.ok());
    EXPECT_GE(prn.value, 5);
    EXPECT_EQ(dos().write_handle(prn.value, kBuf, 0, 4).value, 4);
    EXPECT_EQ(printer->text, "LINE\r\nLINE");

    const auto nul = dos().create_file("NUL", 0);
    EXPECT_EQ(dos().write_handle(nul.value, kBuf, 0, 6).value, 6);
    EXPECT_EQ(dos().read_handle(nul.value, kBuf, 0, 6).value, 0);
    EXPECT_FALSE(fs::exists(drive_c.path() / "NUL"));

    // Standard output goes to the screen.
    put("Hi");
    EXPECT_EQ(dos().write_handle(1, kBuf, 0, 2).value, 2);
    EXPECT_EQ(memory().read8(0xB800, 0), 'H');
    EXPECT_EQ(memory().read8(0xB800, 2), 'i');

    // Ending the program flushes the printer.
    EXPECT_THROW(dos().terminate(7), ProgramExit);
    EXPECT_EQ(printer->flushes, 1);
}

TEST_F(Handles, AFullDiskGivesAShortCount) {
    // The file size limit stands in for a full disk: the host stores part of the write.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1000;
    const auto h = dos().create_file("FULL.DAT", 0);
    ASSERT_TRUE(h.ok());
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_TRUE(dos().seek_handle(h.value, 0, 900).ok());
    const auto partial = dos().write_handle(h.value, kBuf, 0, 250);
    const auto none = dos().write_handle(h.value, kBuf, 0, 250);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(partial.error, 0);
    EXPECT_EQ(partial.value, 100);
    EXPECT_EQ(none.error, 0);
    EXPECT_EQ(none.value, 0);
    EXPECT_EQ(dos().seek_handle(h.value, 1, 0).value, 1000u);
}

TEST_F(Handles, FreeSpaceInDosTerms) {
    settings.free_space_cap = 100'000;
    const auto d = dos().disk_space(0);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.value.bytes_per_sector, 512);
    const uint32_t cluster = uint32_t(d.value.sectors_per_cluster) * 512;
    EXPECT_LE(d.value.sectors_per_cluster, 64);
    EXPECT_EQ(d.value.available_clusters, 100'000 / cluster);
    EXPECT_GE(d.value.total_clusters, d.value.available_clusters);
    EXPECT_TRUE(dos().disk_space(3).ok());  // C:
    EXPECT_EQ(dos().disk_space(4).error, err::kInvalidDrive);
    EXPECT_EQ(dos().disk_space(200).error, err::kInvalidDrive);

    settings.free_space_cap = 0;
}

}  // namespace
}  // namespace korvante::dos::testing
