// Reads of a file this session holds alone come from the session's block cache; they
// must see every change this session makes to the file, and a file that other sessions
// may have too is read from the host every time.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/block_cache.h"
#include "dos/dos_fixture.h"

namespace korvante::dos::testing {
namespace {

constexpr uint32_t kBlock = BlockCache::kBlockBytes;

// Five cache blocks and a part of a sixth: more than the smallest cache holds.
std::string contents(char fill) {
    std::string s(5 * kBlock + 700, fill);
    for (std::size_t i = 0; i < s.size(); i += 97) s[i] = char('0' + i % 10);
    return s;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class BlockCacheReads : public DosTest {
protected:
    BlockCacheReads() { write_file(drive_c / "CUST.DAT", contents('a')); }

    // The whole file through the handle, in record-sized reads from its start.
    static std::string read_all(Dos& d, uint16_t handle) {
        EXPECT_TRUE(d.seek_handle(handle, 0, 0).ok());
        std::string all;
        std::vector<uint8_t> record(250);
        for (;;) {
            const auto r = d.read_bytes(handle, record);
            EXPECT_EQ(r.error, 0);
            if (!r.ok() || r.value == 0) return all;
            all.append(record.begin(), record.begin() + r.value);
        }
    }
    static uint32_t size_of(Dos& d, uint16_t handle) { return d.seek_handle(handle, 2, 0).value; }
    // A write of no bytes is DOS's: the file ends at `at` from then on.
    static void write_at(Dos& d, uint16_t handle, uint32_t at, std::string_view text) {
        ASSERT_TRUE(d.seek_handle(handle, 0, int32_t(at)).ok());
        if (text.empty())
            ASSERT_EQ(d.write_handle(handle, 0, 0, 0).error, 0);
        else
            ASSERT_EQ(d.write_bytes(handle, bytes_of(text)).value, text.size());
    }
    // Reads and the size through both handles agree with the host file.
    void expect_as_on_disk(uint16_t first, uint16_t second) {
        const std::string on_disk = read_file(drive_c / "CUST.DAT");
        EXPECT_EQ(read_all(dos(), first), on_disk);
        EXPECT_EQ(read_all(dos(), second), on_disk);
        EXPECT_EQ(size_of(dos(), first), on_disk.size());
    }
};

// The cache's sizes: none, one set (blocks give way as the file is read), the default, and
// one that holds the file whole (every block taken at its first read).
class BlockCacheSizes : public BlockCacheReads, public ::testing::WithParamInterface<std::size_t> {
protected:
    BlockCacheSizes() { settings.block_cache_bytes = GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Sizes, BlockCacheSizes,
                         ::testing::Values(0, BlockCache::kSetBytes, BlockCache::kDefaultBytes,
                                           std::size_t(1) << 20),
                         [](const ::testing::TestParamInfo<std::size_t>& size) {
                             return std::to_string(size.param / 1024) + "K";
                         });

TEST_P(BlockCacheSizes, ACachedReadSeesEveryChangeThisSessionMakes) {
    // Each change goes through a second handle of the same file, or by the file's name,
    // while the first handle has the file's blocks cached; both then read what the host
    // file holds, and tell its size.
    const struct {
        const char* name;
        std::function<void(Dos&, uint16_t)> change;
    } cases[] = {
        {"a write inside a block", [](Dos& d, uint16_t h) { write_at(d, h, 300, "INSIDE"); }},
        {"a write across two blocks", [](Dos& d, uint16_t h) { write_at(d, h, kBlock - 3, "ACROSS"); }},
        {"a write past the end, with a gap",
         [](Dos& d, uint16_t h) { write_at(d, h, 7 * kBlock + 10, "TAIL"); }},
        {"a write that ends the file's last block",
         [](Dos& d, uint16_t h) { write_at(d, h, 5 * kBlock + 690, "END OF IT!!!"); }},
        {"a shorter size", [](Dos& d, uint16_t h) { write_at(d, h, 5000, ""); }},
        {"a longer size", [](Dos& d, uint16_t h) { write_at(d, h, 30000, ""); }},
        {"a shorter size, then a write past it",
         [](Dos& d, uint16_t h) {
             write_at(d, h, 100, "");
             write_at(d, h, 2 * kBlock, "FAR");
         }},
        {"an emptying create (3Ch)",
         [](Dos& d, uint16_t) {
             const auto made = d.create_file("CUST.DAT", 0);
             ASSERT_TRUE(made.ok());
             EXPECT_EQ(d.close_handle(made.value), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(drive_c / "CUST.DAT", contents('a'));
        const auto first = dos().open_file("CUST.DAT", 2);
        const auto second = dos().open_file("CUST.DAT", 2);
        ASSERT_TRUE(first.ok() && second.ok());
        ASSERT_EQ(read_all(dos(), first.value), contents('a'));
        ASSERT_EQ(read_all(dos(), second.value), contents('a'));
        c.change(dos(), second.value);
        expect_as_on_disk(first.value, second.value);
        EXPECT_EQ(dos().close_handle(first.value), 0);
        EXPECT_EQ(dos().close_handle(second.value), 0);
    }
}

// No cache, and the default one.
class BlockCacheOnOff : public BlockCacheSizes {};
INSTANTIATE_TEST_SUITE_P(Sizes, BlockCacheOnOff, ::testing::Values(0, BlockCache::kDefaultBytes),
                         [](const ::testing::TestParamInfo<std::size_t>& size) {
                             return std::to_string(size.param / 1024) + "K";
                         });

TEST_P(BlockCacheOnOff, AChangeMadeOnTheHostIsSeenOnlyWithoutACache) {
    // Nothing but this session writes a file it holds alone, so a cached block is not
    // read again; a session without a cache reads every block from the host, as before
    // there was one.
    const auto h = dos().open_file("CUST.DAT", 2);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(read_all(dos(), h.value), contents('a'));
    write_file(drive_c / "CUST.DAT", contents('b'));  // in place: the same host file
    EXPECT_EQ(read_all(dos(), h.value), contents(GetParam() == 0 ? 'b' : 'a'));
}

TEST_F(BlockCacheReads, AFileMadeAfreshByRenameIsReadAsItIsNow) {
    // Held open across the rename too: that handle keeps the old file, the new handle and
    // a new open read the new one.
    const auto held = dos().open_file("CUST.DAT", 2);
    ASSERT_TRUE(held.ok());
    ASSERT_EQ(read_all(dos(), held.value), contents('a'));
    const std::string fresh = contents('b');
    const auto made = dos().create_file_holding("CUST.DAT", bytes_of(fresh));
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(read_all(dos(), made.value), fresh);
    EXPECT_EQ(read_all(dos(), held.value), contents('a'));
    EXPECT_EQ(dos().close_handle(held.value), 0);
    const auto again = dos().open_file("CUST.DAT", 2);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(read_all(dos(), again.value), fresh);
}

// Another korvante process: its own session writes `text` at `at` into CUST.DAT, opened
// read-write in the deny-none mode, as the shared-file service opens its files.
void write_in_another_process(const Settings& settings, uint32_t at, std::string_view text) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        machine::Machine m;
        korvante::testing::ScriptedConsole console;
        Dos other(m, console, settings);
        other.start_program(kPsp);
        const auto h = other.open_file("CUST.DAT", 0x42);
        const bool ok = h.ok() && other.seek_handle(h.value, 0, int32_t(at)).ok() &&
                        other.write_bytes(h.value, bytes_of(text)).value == text.size();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(BlockCacheReads, AFileSharedWithOtherSessionsIsReadFromTheHostEveryTime) {
    // 42h: read-write, deny-none, as the shared-file service opens its files.
    const auto mine = dos().open_file("CUST.DAT", 0x42);
    ASSERT_TRUE(mine.ok());
    ASSERT_EQ(read_all(dos(), mine.value), contents('a'));
    write_in_another_process(settings, 100, "THEIRS");
    EXPECT_EQ(read_all(dos(), mine.value), read_file(drive_c / "CUST.DAT"));
    write_in_another_process(settings, 7 * kBlock, "LONGER");
    EXPECT_EQ(size_of(dos(), mine.value), 7 * kBlock + 6);
    EXPECT_EQ(dos().close_handle(mine.value), 0);

    // A file this session had alone and then shared, as a shared file once it is made.
    const auto alone = dos().open_file("CUST.DAT", 2);
    ASSERT_TRUE(alone.ok());
    ASSERT_EQ(read_all(dos(), alone.value), read_file(drive_c / "CUST.DAT"));
    dos().share_handle(alone.value);
    write_in_another_process(settings, 4100, "LATER");
    EXPECT_EQ(read_all(dos(), alone.value), read_file(drive_c / "CUST.DAT"));
}

}  // namespace
}  // namespace korvante::dos::testing
