#include "host/option_values.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "dos/eintr_retry.h"
#include "host/cp437.h"
#include "host/usage_error.h"
#include "host/utf8.h"

namespace korvante::host {

namespace fs = std::filesystem;

[[noreturn]] void bad_value(std::string_view option, std::string_view value,
                            const std::string& why) {
    throw UsageError("bad value '" + std::string(value) + "' for " + std::string(option) + ": " +
                     why);
}

fs::path existing_directory(std::string_view option, std::string_view value) {
    std::error_code error;
    const fs::path path(value);
    if (value.empty())
        bad_value(option, value, "an empty directory name");
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found)
        bad_value(option, value, "no such directory");
    if (error)
        bad_value(option, value, error.message());
    if (status.type() != fs::file_type::directory)
        bad_value(option, value, "not a directory");
    // DOS lists the directory and opens files in it: both rights are needed, or the
    // program would see an empty drive.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0)
        bad_value(option, value, std::string("cannot read the directory: ") + std::strerror(errno));
    fs::path canonical = fs::canonical(path, error);
    if (error)
        bad_value(option, value, error.message());
    return canonical;
}

uint32_t parse_clock(std::string_view option, std::string_view value) {
    unsigned parts[3] = {};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= value.size() || value[pos] != ':')
                bad_value(option, value, "expected HH:MM:SS");
            ++pos;
        }
        const char* begin = value.data() + pos;
        const char* limit = value.data() + std::min(value.size(), pos + 2);
        const auto [end, error] = std::from_chars(begin, limit, parts[i]);
        if (error != std::errc{} || end == begin)
            bad_value(option, value, "expected HH:MM:SS");
        pos = std::size_t(end - value.data());
    }
    if (pos != value.size())
        bad_value(option, value, "expected HH:MM:SS");
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
        bad_value(option, value, "not a time of day (00:00:00 to 23:59:59)");
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::chrono::year_month_day parse_date(std::string_view option, std::string_view value) {
    const auto number = [&](std::size_t at, std::size_t digits) {
        unsigned n = 0;
        const char* begin = value.data() + at;
        const auto [end, error] = std::from_chars(begin, begin + digits, n);
        if (error != std::errc{} || end != begin + digits)
            bad_value(option, value, "expected YYYY-MM-DD");
        return n;
    };
    if (value.size() != 10 || value[4] != '-' || value[7] != '-')
        bad_value(option, value, "expected YYYY-MM-DD");
    const int year = int(number(0, 4));
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(number(5, 2)),
                                           std::chrono::day(number(8, 2))};
    if (!date.ok() || year < 1980 || year > 2099)
        bad_value(option, value, "not a date DOS knows (1980-01-01 to 2099-12-31)");
    return date;
}

std::string to_code_page(std::string_view option, std::string_view value) {
    std::string bytes;
    std::size_t pos = 0;
    while (pos < value.size()) {
        const auto c = decode_utf8(value, pos);
        const auto byte = c ? cp437_from_unicode(*c) : std::nullopt;
        if (!byte || *byte < 0x20)
            bad_value(option, value, "only characters of code page 437 can reach DOS");
        bytes.push_back(char(*byte));
    }
    return bytes;
}

std::string_view file_value(std::string_view option, std::string_view value) {
    if (value.empty())
        bad_value(option, value, "an empty file name");
    if (value.size() > 1 && value[0] == '-')
        throw UsageError("the file after " + std::string(option) + " is missing ('" +
                         std::string(value) +
                         "' is an option; write ./" + std::string(value) +
                         " for a file of that name)");
    std::error_code error;
    if (fs::is_directory(fs::path(value), error))
        throw UsageError("the file after " + std::string(option) + " is missing ('" +
                         std::string(value) + "' is a directory; " + std::string(option) +
                         " FILE comes before APPDIR)");
    return value;
}

namespace {

// Far more than any session types; a bound, so that a device without end is refused.
constexpr std::size_t kMaxKeyFileBytes = std::size_t(16) << 20;

[[noreturn]] void cannot_read(std::string_view option, std::string_view name, int error) {
    bad_value(option, name, std::string("cannot read the file: ") + std::strerror(error));
}

int parse_descriptor(std::string_view option, std::string_view whole, std::string_view value) {
    int fd = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || fd < 0)
        bad_value(option, whole, "expected a descriptor number N (a socket) or IN,OUT (pipes)");
    if (fd <= 2 && fd != 0 && fd != 1)
        bad_value(option, whole, "standard error is for messages, not the front end");
    if (::fcntl(fd, F_GETFD) < 0)
        bad_value(option, whole, "descriptor " + std::to_string(fd) + " is not open");
    return fd;
}

}  // namespace

std::chrono::milliseconds parse_seconds(std::string_view option, std::string_view value) {
    const std::size_t dot = value.find('.');
    const std::string_view whole = value.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? "" : value.substr(dot + 1);
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
    const bool digits = std::all_of(fraction.begin(), fraction.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (whole.empty() || error != std::errc{} || end != whole.data() + whole.size() || !digits ||
        fraction.size() > 3 || (dot != std::string_view::npos && fraction.empty()))
        bad_value(option, value, "expected seconds, such as 5 or 0.5");
    unsigned millis = 0;
    for (std::size_t i = 0; i < 3; ++i)
        millis = millis * 10 + (i < fraction.size() ? unsigned(fraction[i] - '0') : 0);
    const std::chrono::milliseconds total{uint64_t(seconds) * 1000 + millis};
    if (total.count() == 0 || total > std::chrono::hours(24))
        bad_value(option, value, "from 0.001 to 86400 seconds");
    return total;
}

std::size_t parse_kilobytes(std::string_view option, std::string_view value,
                            std::size_t highest_bytes) {
    std::size_t unit = 1024;
    std::string_view digits = value;
    if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) {
        digits.remove_suffix(1);
    } else if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) {
        digits.remove_suffix(1);
        unit = 1024 * 1024;
    }
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    const bool number = !digits.empty() && error == std::errc{} && end == digits.data() + digits.size();
    if (!number || n > highest_bytes / unit)
        bad_value(option, value,
                  "expected a size in KB (256), or with K or M (256K, 4M), from 0 to " +
                      std::to_string(highest_bytes / (1024 * 1024)) + "M");
    return n * unit;
}

int parse_count(std::string_view option, std::string_view value, int lowest, int highest) {
    int n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || n < lowest ||
        n > highest)
        bad_value(option, value,
                  "expected a number from " + std::to_string(lowest) + " to " +
                      std::to_string(highest));
    return n;
}


HostOptions::RemoteFds parse_remote_fds(std::string_view option, std::string_view value) {
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
        const int fd = parse_descriptor(option, value, value);
        return {fd, fd};
    }
    return {parse_descriptor(option, value, value.substr(0, comma)),
            parse_descriptor(option, value, value.substr(comma + 1))};
}

std::string read_whole_file(std::string_view option, std::string_view name) {
    const int fd = ::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        cannot_read(option, name, errno);
    // Pipes and devices are read as they come (--keys-file /dev/stdin, <(...)); a
    // directory fails in the read.
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = dos::retry_on_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n > 0) {
            text.append(buffer, std::size_t(n));
            if (text.size() > kMaxKeyFileBytes) {
                ::close(fd);
                bad_value(option, name, "longer than " + std::to_string(kMaxKeyFileBytes >> 20) +
                                            " MB, which no key script is");
            }
        } else if (n == 0) {
            break;
        } else {
            const int error = errno;
            ::close(fd);
            cannot_read(option, name, error);
        }
    }
    ::close(fd);
    return text;
}

}  // namespace korvante::host
