#pragma once
// DOS as the run-time and module code see it.
//
// Module code reaches it through INT 21h (the vector points at a ROM stub); the run-time's
// own C++ services call the same functions directly through the methods below. Every
// method mirrors one DOS function and reports failure with DOS's error number, which no
// caller can drop unseen.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/bios.h"
#include "dos/console.h"
#include "dos/dos_error.h"
#include "dos/file_stamp.h"
#include "dos/program_exit.h"
#include "dos/settings.h"
#include "machine/machine.h"
#include "machine/rom_stubs.h"

namespace korvante::dos {

struct TimeOfDay {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t hundredths = 0;
};

// The emulated date of DOS 2Ah.
struct DosDate {
    uint16_t year = 1980;
    uint8_t month = 1;
    uint8_t day = 1;
    uint8_t day_of_week = 2;  // 0 = Sunday
};

// File attributes as DOS 43h and the find block give them.
namespace attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolumeLabel = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
inline constexpr uint8_t kDevice = 0x40;  // in the find block only
}  // namespace attr

struct DiskSpace {
    uint16_t sectors_per_cluster = 0;
    uint16_t available_clusters = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t total_clusters = 0;
};

// The 34-byte buffer of DOS 38h.
using CountryBuffer = std::array<uint8_t, 34>;

class Dos {
public:
    Dos(machine::Machine& machine, Console& console, Settings settings);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // Makes the machine a PC with DOS on it and a program about to start: the vector
    // table with BIOS and DOS vectors on ROM stubs, the BIOS data area, the CRT status
    // ports, the memory arena, the environment block (PATH) in its own paragraphs below
    // the PSP, and the PSP at psp_segment (its 2Ch word names the environment). The
    // program owns all memory from the PSP up, as DOS gives it at start; it shrinks its
    // block itself. Handles 0-4 are open.
    void start_program(uint16_t psp_segment);

    machine::Machine& machine() { return machine_; }
    Bios& bios() { return *bios_; }
    Console& console() { return console_; }
    const Settings& settings() const { return settings_; }
    machine::RomStubs& rom() { return rom_; }

    // Process: 4Ch. Throws ProgramExit; never returns.
    [[noreturn]] void terminate(uint8_t exit_code);
    uint16_t psp_segment() const { return psp_segment_; }
    uint16_t environment_segment() const { return environment_segment_; }

    // Vectors: 25h, 35h.
    void set_vector(uint8_t number, machine::FarPtr handler);
    machine::FarPtr vector(uint8_t number) const;

    // Memory: 48h, 49h, 4Ah. Values are segments (of the block's first data paragraph).
    // A failed allocate or resize reports the largest available size in value.
    Result<uint16_t> allocate(uint16_t paragraphs);
    [[nodiscard]] uint16_t free_block(uint16_t segment);
    Result<uint16_t> resize_block(uint16_t segment, uint16_t paragraphs);

    // Files and devices: 3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h, 36h. Paths are DOS paths as a
    // program gives them ("C:\\DATA\\CUST.DAT", "cust.dat", "PRN"). Transfers go to and
    // from emulated memory at segment:offset and wrap inside the segment (and at the end
    // of the megabyte, as the 8086's addresses do).
    Result<uint16_t> create_file(std::string_view dos_path, uint16_t attributes);
    Result<uint16_t> open_file(std::string_view dos_path, uint8_t access_mode);
    // The host file a DOS path names, existing or not, for messages to the user; none for
    // a device or a path that leads to no directory of a drive.
    std::optional<std::filesystem::path> host_path(std::string_view dos_path) const;
    // 5Bh: as 3Ch, but a name that is there is not replaced (50h).
    Result<uint16_t> create_new_file(std::string_view dos_path, uint16_t attributes);
    // 5Ah: a file of a new name in the directory `dos_directory` ("C:\TMP\", "" for the
    // current one); `name` gets the path the file was made as, the directory as given
    // followed by the new name.
    Result<uint16_t> create_unique_file(std::string_view dos_directory, uint16_t attributes,
                                        std::string& name);
    // 6Ch: open, create or replace by `action` (low nibble for a name that is there: 0
    // fail, 1 open, 2 replace; high nibble for one that is not: 0 fail, 1 create); `taken`
    // gets 1 (opened), 2 (created) or 3 (replaced). Bits 0-2 of `open_mode` are the access.
    Result<uint16_t> extended_open(std::string_view dos_path, uint16_t open_mode,
                                   uint16_t attributes, uint16_t action, uint16_t& taken);
    // Lines for the user about the host files (a file refused for its hard links), each
    // once; the front end shows them after the run.
    const std::vector<std::string>& notices() const { return notices_; }
    [[nodiscard]] uint16_t close_handle(uint16_t handle);
    Result<uint16_t> read_handle(uint16_t handle, uint16_t segment, uint16_t offset,
                                 uint16_t count);
    Result<uint16_t> write_handle(uint16_t handle, uint16_t segment, uint16_t offset,
                                  uint16_t count);
    Result<uint32_t> seek_handle(uint16_t handle, uint8_t origin, int32_t distance);
    // Transfers at the handle's position between its file and host memory, for files the
    // run-time keeps itself (a change journal); as read_handle and write_handle otherwise.
    Result<uint16_t> read_bytes(uint16_t handle, std::span<uint8_t> into);
    Result<uint16_t> write_bytes(uint16_t handle, std::span<const uint8_t> from);
    // What was written through the handle is on the disk before this returns (DOS 68h).
    [[nodiscard]] uint16_t commit_handle(uint16_t handle);
    Result<DiskSpace> disk_space(uint8_t drive);  // 0 = default drive, 1 = A: ...
    // 57h: the file's date and time of its last change (host local time). A device has
    // the current date and time, and keeps none set.
    Result<FileStamp> file_stamp(uint16_t handle);
    [[nodiscard]] uint16_t set_file_stamp(uint16_t handle, FileStamp stamp);

    // Names and directories: 39h, 3Ah, 3Bh, 47h, 41h, 56h, 43h. None takes wildcards;
    // device names and names that lead out of the drive are refused, and no symbolic link
    // is followed to the entry they change. Each drive has its own current directory.
    [[nodiscard]] uint16_t make_directory(std::string_view dos_path);
    [[nodiscard]] uint16_t remove_directory(std::string_view dos_path);
    [[nodiscard]] uint16_t change_directory(std::string_view dos_path);
    // The current directory without drive and leading backslash ("" at the root).
    Result<std::string> current_directory(uint8_t drive);  // 0 = default drive, 1 = A: ...
    [[nodiscard]] uint16_t delete_file(std::string_view dos_path);
    // Moves a file within its drive, or renames a directory in place; never replaces.
    [[nodiscard]] uint16_t rename_file(std::string_view from, std::string_view to);
    // Read-only is a file nobody may write, and setting it takes every write permission
    // away (clearing it gives the owner's back). Hidden, system and archive have no host
    // form: files always report archive, and set keeps only read-only.
    Result<uint8_t> file_attributes(std::string_view dos_path);
    [[nodiscard]] uint16_t set_file_attributes(std::string_view dos_path, uint16_t attributes);

    // Searches: 1Ah, 2Fh, 4Eh, 4Fh. The find block goes to the disk transfer area (at
    // PSP:0080h when the program starts), whose first 21 bytes carry the search from one
    // call to the next, so that a program can run two searches in two areas. Host names
    // that are no legal 8.3 name are not listed, and names that differ only in case are
    // listed once.
    void set_disk_transfer_area(machine::FarPtr at);
    machine::FarPtr disk_transfer_area() const;
    [[nodiscard]] uint16_t find_first(std::string_view dos_path, uint16_t attributes);
    [[nodiscard]] uint16_t find_next();

    // Console: 06h, 08h, 09h, 0Ch. Functions that DOS checks for Ctrl-C (08h, 09h and 0Ch
    // with them) run the break interrupt 23h when a Ctrl-C is typed.
    std::optional<uint8_t> direct_console_input();  // 06h with DL = FFh; no Ctrl-C check
    void direct_console_output(uint8_t character);  // 06h with another DL; 07h rings the bell
    uint8_t read_char_no_echo();                     // 08h
    void write_dollar_string(uint16_t segment, uint16_t offset);  // 09h
    // 0Ch: flush the keyboard buffer, then run console function 01h, 06h, 07h, 08h or 0Ah
    // as given in AL; returns the character read (0 for other functions).
    uint8_t flush_and_read(uint8_t function);

    // Clock: 2Ch, 2Dh (the time of day derives from the BIOS tick count).
    TimeOfDay time_of_day();
    [[nodiscard]] bool set_time_of_day(TimeOfDay time);  // false for an invalid time (DOS AL = FFh)
    // Lets up to `duration` of the time of day pass for a native service that waits on
    // the clock, without using the processor: the console keeps the screen and the typed
    // keys meanwhile and may end it early when a key comes. A Ctrl-C typed by then runs
    // the break handler, as DOS's break check does. The fixed clock moves on by the
    // duration at once.
    void idle(std::chrono::milliseconds duration);
    // Date: 2Ah, 2Bh. The emulated date turns with the clock at midnight; setting it moves
    // only the emulated date, never the host's. 1980 to 2099, as DOS takes them.
    DosDate date();
    [[nodiscard]] bool set_date(uint16_t year, uint8_t month, uint8_t day);  // false: AL = FFh

    // Country: 38h with AL = 0. Fails only when DOS would.
    Result<CountryBuffer> country_info();

private:
    class Impl;
    machine::Machine& machine_;
    Console& console_;
    Settings settings_;
    machine::RomStubs rom_;
    std::unique_ptr<Bios> bios_;
    std::unique_ptr<Impl> impl_;
    uint16_t psp_segment_ = 0;
    uint16_t environment_segment_ = 0;
    std::vector<std::string> notices_;
};

}  // namespace korvante::dos
