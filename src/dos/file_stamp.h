#pragma once
// The date and time DOS keeps for a file, packed into two words:
//   time: hours << 11 | minutes << 5 | seconds / 2
//   date: (year - 1980) << 9 | month << 5 | day
// Host times are taken as local time, as DOS keeps it.

#include <cstdint>
#include <ctime>
#include <optional>

namespace korvante::dos {

struct FileStamp {
    uint16_t time = 0;
    uint16_t date = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp pack_stamp(int year, int month, int day, int hour, int minute, int second);
// A host time; before 1980 it is 1 January 1980, after 2107 the last moment of 2107.
FileStamp stamp_of_host_time(std::time_t time);
// None for a stamp that names no moment (month 13, 30 February, 25 o'clock, ...).
std::optional<std::time_t> host_time_of(FileStamp stamp);

}  // namespace korvante::dos
