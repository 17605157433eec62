/*
 * Converts between host times and packed DOS stamps in local time, clamping host times outside
 * 1980 to 2107 and giving nothing for a stamp that names no valid moment.
 */
#include "dos/file_stamp.h"

#include <algorithm>
#include <chrono>

namespace korvante::dos {

namespace {
constexpr int kFirstYear = 1980;
constexpr int kLastYear = kFirstYear + 127;
}  // namespace

FileStamp pack_stamp(int year, int month, int day, int hour, int minute, int second) {
    FileStamp s;
    // 13:45:31 packs to 6DAFh and reads back as 13:45:30; values are not masked, so callers must
    // pass ones in range.
    s.time = uint16_t(hour << 11 | minute << 5 | second / 2);
    s.date = uint16_t((year - kFirstYear) << 9 | month << 5 | day);
    return s;
}

FileStamp stamp_of_host_time(std::time_t time) {
    tm local{};
    if (!localtime_r(&time, &local)) return pack_stamp(kFirstYear, 1, 1, 0, 0, 0);
    const int year = local.tm_year + 1900;
    if (year < kFirstYear) return pack_stamp(kFirstYear, 1, 1, 0, 0, 0);
    if (year > kLastYear) return pack_stamp(kLastYear, 12, 31, 23, 59, 58);
    // A leap second of 60 would pack as 30, which host_time_of rejects.
    return pack_stamp(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                      std::min(local.tm_sec, 59));
}

std::optional<std::time_t> host_time_of(FileStamp stamp) {
    const int year = kFirstYear + (stamp.date >> 9);
    const unsigned month = (stamp.date >> 5) & 0x0F;
    const unsigned day = stamp.date & 0x1F;
    const int hour = stamp.time >> 11;
    const int minute = (stamp.time >> 5) & 0x3F;
    const int second = (stamp.time & 0x1F) * 2;
    namespace chrono = std::chrono;
    // The bit fields can hold month 0 or second 62, so they are checked before mktime, which would
    // normalise them.
    if (!chrono::year_month_day(chrono::year(year), chrono::month(month), chrono::day(day)).ok() ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = int(month) - 1;
    local.tm_mday = int(day);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // whichever the host's rules give for that day
    const std::time_t t = std::mktime(&local);
    // No valid stamp gives -1 itself, as that moment lies before 1980.
    if (t == std::time_t(-1)) return std::nullopt;
    return t;
}

}  // namespace korvante::dos
