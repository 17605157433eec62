#pragma once
// DOS drives on host directories, and DOS path names resolved inside them.
//
// Every DOS path resolves below its drive's root or not at all: ".." stops at the root,
// a host path given as a DOS name is only a name inside the drive, and a symbolic link
// whose target lies outside the root, or is missing there, is treated as absent. DOS
// names are matched against host names without regard to case; names a program creates
// are upper case. The reserved device names are devices in every directory.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dos_error.h"

namespace korvante::dos {

// CON; NUL; AUX and COM1-COM4; PRN and LPT1-LPT3; CLOCK$.
enum class DeviceKind : uint8_t { Console, Null, Aux, Printer, Clock };

// The device a DOS name stands for, whatever directory or extension is in front of or
// after it ("PRN", "C:\\DATA\\NUL.TXT", "COM2.LOG"), or none.
std::optional<DeviceKind> device_of(std::string_view dos_path);

// A DOS file name component in its canonical upper-case form ("CUST.DAT", "README"),
// or none when it is not a legal 8.3 name.
std::optional<std::string> canonical_dos_name(std::string_view component);

struct ResolvedPath {
    std::optional<DeviceKind> device;  // set: the name is a device and host is empty
    std::filesystem::path host;        // the existing file, or the one to create
    std::filesystem::path root;        // of the drive, which host lies below
    bool exists = false;
};

class DriveMap {
public:
    // Drive letters are taken in upper case; roots that cannot be made absolute stay
    // mapped but resolve nothing.
    DriveMap(const std::map<char, std::filesystem::path>& drives, char current_drive);

    char current_drive() const { return current_; }
    // DOS 0Eh: only a mapped drive can become the current one.
    void select(char letter) {
        if (root(letter)) current_ = char(letter & ~0x20);
    }
    // The drive's root as the host knows it (canonical), or none for an unmapped letter.
    std::optional<std::filesystem::path> root(char letter) const;

    // Resolves a DOS path for opening or creating. Errors: 03h for an unknown drive, a bad
    // or missing directory; 02h for a bad final name or one that leads out of the drive.
    // A name that does not exist resolves (exists = false) to the upper-case name in its
    // directory, or a link inside the drive to its missing target, for the caller to
    // create or report.
    Result<ResolvedPath> resolve(std::string_view dos_path) const;

private:
    std::map<char, std::filesystem::path> roots_;
    char current_;
};

}  // namespace korvante::dos
