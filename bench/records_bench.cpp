// Record writes and reads through the whole run-time: a module writes 100,000 records of
// 80 characters with WRITE_RECORD and, run again, reads them back with READ_RECORD. The
// baseline is a native loop that makes the same host writes and reads of 250-byte blocks:
// each record copied into the block, the block written when it fills and, as every write
// statement does, once more when the record is done; then the blocks read in turn and the
// records taken out of them. A second baseline writes each block only when it fills.
// The module's writes are measured once more with --sync, whose fdatasync between a new
// block and the write that makes it part of the file is the cost of order after a power
// cut. Every figure is the median of several interleaved runs, in this one run.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench_walls.h"
#include "core/application.h"
#include "silent_console.h"

namespace {

using namespace korvante;
namespace fs = std::filesystem;

constexpr long kRecords = 100000;  // as the module writes them
constexpr std::size_t kBlock = 250;
constexpr char kEndMark = '\x1A';
constexpr int kRounds = 7;
constexpr int kSyncRounds = 3;  // each waits for the disk some 30,000 times

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "records-bench: %s\n", why.c_str());
    std::exit(1);
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One run of the application in `dir`: the module writes when RECORDS.DAT is missing and
// reads when it is there.
double run_module(const fs::path& dir, bool sync = false) {
    core::ApplicationOptions options;
    options.dos.drives['C'] = dir;
    options.dos.sync_ordered_writes = sync;
    bench::SilentConsole console;
    core::Application app(options, console);
    const Clock::time_point start = Clock::now();
    const int status = app.run();
    const double took = seconds_since(start);
    if (status != 0) fail("the module ended with status " + std::to_string(status));
    return took;
}

// The native loop's writes: `record` (as the file holds it, line end included) kRecords
// times into 250-byte blocks, each block written when it fills and, with `every_record`,
// the current one after each record with the end mark behind it.
double native_writes(const fs::path& path, const std::string& record, bool every_record) {
    const Clock::time_point start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("cannot create " + path.string());
    std::array<char, kBlock> block{};
    std::size_t pos = 0;
    off_t at = 0;
    auto write_block = [&] {
        if (::pwrite(fd, block.data(), kBlock, at) != ssize_t(kBlock)) fail("a write failed");
    };
    for (long n = 0; n < kRecords; ++n) {
        for (const char c : record) {
            block[pos++] = c;
            if (pos == kBlock) {
                write_block();
                at += off_t(kBlock);
                block.fill(0);
                pos = 0;
            }
        }
        if (every_record) {
            block[pos] = kEndMark;
            write_block();
        }
    }
    block[pos] = kEndMark;
    write_block();
    ::close(fd);
    return seconds_since(start);
}

// The native loop's reads: the blocks in turn, each record's characters taken out up to
// its line feed; the records found.
double native_reads(const fs::path& path, long& records) {
    const Clock::time_point start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) fail("cannot open " + path.string());
    std::array<char, kBlock> block{};
    std::array<char, 256> line{};
    std::size_t length = 0;
    records = 0;
    bool at_end = false;
    for (off_t at = 0; !at_end; at += off_t(kBlock)) {
        const ssize_t got = ::pread(fd, block.data(), kBlock, at);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && !at_end; ++i) {
            const char c = block[std::size_t(i)];
            if (c == '\n') {
                ++records;
                length = 0;
            } else if (c == kEndMark) {
                at_end = true;
            } else if (c != '\r' && length < line.size()) {
                line[length++] = c;
            }
        }
    }
    ::close(fd);
    return seconds_since(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const bool confined = korvante::bench::take_confined_flag(argc, argv);
    // --no-sync leaves out the rounds with --sync, which wait for the disk for a minute.
    const bool sync_rounds = !(argc > 1 && std::strcmp(argv[1], "--no-sync") == 0);
    if (!sync_rounds) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "--help") == 0)) {
        std::fprintf(stderr,
                     "usage: records-bench [--confined] [--no-sync] [MODULE.OLY]\n"
                     "  MODULE.OLY: the benchmark module (bench/modules/records_bench.asm),\n"
                     "  by default the one the build assembled: %s\n",
                     KORVANTE_RECORDS_BENCH_MODULE);
        return 2;
    }
    const fs::path module = argc == 2 ? argv[1] : KORVANTE_RECORDS_BENCH_MODULE;
    if (!fs::exists(module))
        fail("no module at " + module.string() + " (the build assembles it when nasm is installed)");
    char pattern[] = "/tmp/records-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("cannot create a temporary directory");
    const fs::path dir = pattern;
    fs::copy_file(module, dir / "ADSTART.OLY");
    const fs::path data = dir / "RECORDS.DAT";
    const fs::path native = dir / "NATIVE.DAT";
    if (confined) {
        const korvante::confinement::PathRule paths[] = {
            {dir, korvante::confinement::PathAccess::ReadWrite}};
        korvante::bench::continue_confined(paths, [&dir] {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        });
    }

    std::vector<double> module_write, module_read, same_write, same_read, fill_write, sync_write;
    std::string record;  // the first record as the module stored it
    for (int round = 0; round < kRounds; ++round) {
        fs::remove(data);
        module_write.push_back(run_module(dir));
        module_read.push_back(run_module(dir));
        if (record.empty()) {
            const std::string file = read_whole(data);
            const std::size_t mark = file.find(kEndMark);
            record = file.substr(0, file.find('\n') + 1);
            if (mark != record.size() * std::size_t(kRecords))
                fail("the module's file does not hold 100,000 records like its first");
        }
        same_write.push_back(native_writes(native, record, true));
        long records = 0;
        same_read.push_back(native_reads(native, records));
        if (records != kRecords) fail("the native loop read " + std::to_string(records));
        fill_write.push_back(native_writes(native, record, false));
        if (sync_rounds && round < kSyncRounds) {
            fs::remove(data);
            sync_write.push_back(run_module(dir, true));
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);  // a confined run leaves the folder itself to its parent

    const double mw = median(module_write), mr = median(module_read);
    const double nw = median(same_write), nr = median(same_read), fw = median(fill_write);
    const double n = double(kRecords);
    std::printf("records of 80 characters (%zu bytes in the file each), %d rounds, medians:\n",
                record.size(), kRounds);
    std::printf("  module WRITE_RECORD: %8.0f records/s (%.3f s)\n", n / mw, mw);
    std::printf("  module READ_RECORD:  %8.0f records/s (%.3f s)\n", n / mr, mr);
    std::printf("  native, same host writes: write %8.0f records/s (%.3f s), read %8.0f "
                "records/s (%.3f s)\n",
                n / nw, nw, n / nr, nr);
    std::printf("  native, a block written when it fills: write %8.0f records/s (%.3f s)\n",
                n / fw, fw);
    std::printf("ratio module / native loop with the same host writes and reads:\n");
    std::printf("  write %.2f, read %.2f, write and read %.2f\n", mw / nw, mr / nr,
                (mw + mr) / (nw + nr));
    std::printf("ratio module / native loop writing each block once: write and read %.2f\n",
                (mw + mr) / (fw + nr));
    if (!sync_rounds)
        return 0;
    const double sw = median(sync_write);
    std::printf("module WRITE_RECORD with --sync (%d rounds, in %s): %8.0f records/s (%.3f s)\n",
                kSyncRounds, dir.parent_path().c_str(), n / sw, sw);
    std::printf("ratio module write with --sync / without: %.2f\n", sw / mw);
    return 0;
}
