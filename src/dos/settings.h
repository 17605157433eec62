#pragma once
// How the emulated DOS is set up: drives, environment, country, adapter, clock, printer.
// The host fills this from the command line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace korvante::dos {

// Where the printer's bytes go (handle 4, PRN, LPT1).
class PrinterSink {
public:
    virtual ~PrinterSink() = default;
    virtual void write(std::span<const uint8_t> bytes) = 0;
    virtual void flush() {}
};

struct Settings {
    // Drive letter (upper case) -> host directory. C: is the application directory.
    std::map<char, std::filesystem::path> drives;
    char current_drive = 'C';
    // The value of PATH in the DOS environment. Without it the environment has no PATH
    // variable at all, as on a DOS machine where none was set; an empty value still
    // writes "PATH=".
    std::optional<std::string> path_value;
    // Country code as DOS knows it (1 United States, 44 United Kingdom, 49 Germany,
    // 45 Denmark, 33 France, 41 Switzerland, 31 Netherlands ...).
    uint16_t country = 1;
    // Report the country buffer in the DOS 2 layout instead of the DOS 3 one.
    bool dos2_country_layout = false;
    // Monochrome adapter: video mode 7, video memory at B000h, status port 03BAh.
    bool monochrome = false;
    // Start the clock at this time of day (seconds since midnight) and let it advance
    // with the work the machine does, so that runs repeat exactly.
    std::optional<uint32_t> fixed_clock_seconds;
    // The date DOS starts with; without it the host's, or with a fixed clock 1 January
    // 1980, so that fixed runs repeat.
    std::optional<std::chrono::year_month_day> start_date;
    // Opening a regular file with more than one hard link is refused (access denied) unless
    // this is set: another link may live outside the drive, and writes would reach it.
    bool allow_hard_links = false;
    // Caps what DOS 36h reports as free, in bytes, so that disk-full paths can be tested.
    std::optional<uint64_t> free_space_cap;
    // Writes of data and index files that must reach the disk in their order (a block
    // before the block that names it) are separated by fdatasync, so that a power cut,
    // after which the host may have written its pages back in any order, leaves the files
    // as a stop between two writes would.
    bool sync_ordered_writes = false;
    // Files of kind "S" are served to several sessions at once, as a network file service
    // serves them (fileservice/shared_files.h); without it they fail as on a single
    // machine.
    bool shared_files = false;
    // How long a poll of an empty keyboard may wait for a key once the program does
    // nothing but poll (dos/keyboard_idle.h) under the fixed clock; on the host's clock
    // it waits until the next tick. Zero never waits.
    std::chrono::milliseconds idle_wait{10};
    // The size of the cache of blocks of the files this session holds alone
    // (dos/block_cache.h), at most BlockCache::kLargestBytes; 0 reads every block from
    // the host.
    std::size_t block_cache_bytes = 256 * 1024;
    // The printer; null discards printer output.
    std::shared_ptr<PrinterSink> printer;
};

}  // namespace korvante::dos
