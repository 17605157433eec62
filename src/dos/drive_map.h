#pragma once
// DOS drives on host directories, and DOS path names resolved inside them.
//
// Every DOS path resolves below its drive's root or not at all: ".." stops at the root,
// a host path given as a DOS name is only a name inside the drive, and a symbolic link
// whose target lies outside the root, or is missing there, is treated as absent. DOS
// names are matched against host names without regard to case; names a program creates
// are upper case. The reserved device names are devices in every directory.
//
// Each drive has a current directory, where names without a leading backslash start;
// ".." goes back the way the path came, so a link inside the drive leads back to where it
// was entered from.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_error.h"

namespace korvante::dos {

// CON; NUL; AUX and COM1-COM4; PRN and LPT1-LPT3; CLOCK$.
enum class DeviceKind : uint8_t { Console, Null, Aux, Printer, Clock };

// The device a DOS name stands for, whatever directory or extension is in front of or
// after it ("PRN", "C:\\DATA\\NUL.TXT", "COM2.LOG"), or none.
std::optional<DeviceKind> device_of(std::string_view dos_path);
// The name device_of looks up: the path's last name without extension, in upper case
// ("C:\\DATA\\nul.txt" gives "NUL").
std::string device_name(std::string_view dos_path);

// Whether DOS takes the character in a name: letters, digits and !#$%&'()-@^_`{}~ (bytes
// of 80h and above have no agreed host spelling).
bool legal_name_char(char c);

// A DOS file name component in its canonical upper-case form ("CUST.DAT", "README"),
// or none when it is not a legal 8.3 name.
std::optional<std::string> canonical_dos_name(std::string_view component);

// The names of a host directory as DOS sees them: every legal 8.3 name that is no device,
// in upper case, with the host name it stands for. Where host names differ only in case,
// the upper-case one stands for the DOS name, else the first in name order; resolving a
// name picks the same one. The directory is the open descriptor dir_fd (which stays the
// caller's), so that the names are those of the directory opened, whatever its path
// leads to now.
std::map<std::string, std::string> dos_names_in(int dir_fd);

// Where a host entry leads inside root: itself, or for a symbolic link the end of its
// chain, followed one link at a time, when that stays inside root (it may be missing).
std::optional<std::filesystem::path> follow_inside(const std::filesystem::path& entry,
                                                   const std::filesystem::path& root);

struct ResolvedPath {
    std::optional<DeviceKind> device;  // set: the name is a device and host is empty
    std::filesystem::path host;        // the existing file, or the one to create
    // The name in its directory as the host has it (perhaps a link leading to host), or
    // the upper-case one to create; entry_found says whether the directory holds it.
    std::filesystem::path entry;
    std::filesystem::path root;        // of the drive, which host lies below
    char drive = 0;
    bool exists = false;
    bool entry_found = false;
};

struct ResolvedDirectory {
    char drive = 0;
    std::filesystem::path host;        // settled: no link in it
    std::filesystem::path root;
    std::vector<std::string> names;    // the DOS names from the root down to it
};

// A search's directory and the last name of its path as the program wrote it.
struct ResolvedSearch {
    ResolvedDirectory directory;
    std::string name;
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
    // Resolves a DOS path that names a directory ("\", "C:", "SUB\", ".."); 03h when it
    // does not.
    Result<ResolvedDirectory> resolve_directory(std::string_view dos_path) const;
    // Resolves the directory part of a search path; the last name is left as written.
    Result<ResolvedSearch> resolve_search(std::string_view dos_path) const;

    // DOS 3Bh: the drive's current directory becomes the one the path names (on the
    // path's drive, which need not be the current one). 03h when there is none.
    [[nodiscard]] uint16_t change_directory(std::string_view dos_path);
    // DOS 47h: the current directory without drive and leading backslash ("" at the
    // root, "DATA\2024"); none for an unmapped drive.
    std::optional<std::string> current_directory(char letter) const;

private:
    struct Drive {
        std::filesystem::path root;        // empty when it could not be made absolute
        std::vector<std::string> current;  // DOS names from the root
    };
    // The mapped drive a path names (its letter, or the current drive's), with the rest
    // of the path; none for an unmapped drive or a malformed path.
    const Drive* drive_of(std::string_view& dos_path, char& letter) const;

    std::map<char, Drive> drives_;
    char current_;
};

}  // namespace korvante::dos
