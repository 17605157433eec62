#include "host/command_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "dos/country.h"
#include "host/cp437.h"
#include "host/key_script.h"
#include "host/usage_error.h"
#include "host/utf8.h"

namespace korvante::host {
namespace {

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

// The value of an option that takes a file. An option written without its file takes the
// next word: another option, or the application directory, which the run would then
// overwrite or miss. Both are refused, saying that the file is missing.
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

// Far more than any session types; a bound, so that a device without end is refused.
constexpr std::size_t kMaxKeyFileBytes = std::size_t(16) << 20;

[[noreturn]] void cannot_read(std::string_view option, std::string_view name, int error) {
    bad_value(option, name, std::string("cannot read the file: ") + std::strerror(error));
}

// A time in seconds with up to three decimals ("5", "0.25"), from 0.001 to a day.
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

// The printer settings apply to some sinks only; one given for another is a mistake.
constexpr unsigned sink(PrinterChoice::Kind kind) { return 1u << unsigned(kind); }

struct PrinterSetting {
    std::string_view option;
    unsigned sinks;  // of sink()
    std::string_view applies_to;
};

constexpr PrinterSetting kPrinterSettings[] = {
    {"--printer-encoding",
     sink(PrinterChoice::Kind::DefaultFile) | sink(PrinterChoice::Kind::File) |
         sink(PrinterChoice::Kind::Command),
     "the text printers (PRN.TXT, --printer, --printer-command)"},
    {"--printer-job-gap",
     sink(PrinterChoice::Kind::Command) | sink(PrinterChoice::Kind::Pdf) |
         sink(PrinterChoice::Kind::Remote),
     "--printer-command, --printer-pdf and --remote-fd"},
    {"--printer-page-lines", sink(PrinterChoice::Kind::Pdf) | sink(PrinterChoice::Kind::Remote),
     "--printer-pdf and --remote-fd"},
    {"--printer-paper", sink(PrinterChoice::Kind::Pdf) | sink(PrinterChoice::Kind::Remote),
     "--printer-pdf and --remote-fd"},
};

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
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, std::size_t(n));
            if (text.size() > kMaxKeyFileBytes) {
                ::close(fd);
                bad_value(option, name, "longer than " + std::to_string(kMaxKeyFileBytes >> 20) +
                                            " MB, which no key script is");
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            cannot_read(option, name, error);
        }
    }
    ::close(fd);
    return text;
}

// Walks the arguments; an option's value follows it ("--keys x") or is joined with '='
// ("--keys=x").
class Arguments {
public:
    explicit Arguments(std::span<const std::string_view> args) : args_(args) {}

    bool next() {
        if (index_ >= args_.size())
            return false;
        current_ = args_[index_++];
        inline_value_.reset();
        if (current_.starts_with("--") && !options_ended_) {
            if (const auto eq = current_.find('='); eq != std::string_view::npos) {
                inline_value_ = current_.substr(eq + 1);
                current_ = current_.substr(0, eq);
            }
        }
        return true;
    }
    std::string_view current() const { return current_; }
    bool is_option() const { return !options_ended_ && current_.starts_with("-") && current_ != "-"; }
    void end_options() { options_ended_ = true; }

    std::string_view value() {
        if (inline_value_) {
            const std::string_view v = *inline_value_;
            inline_value_.reset();
            return v;
        }
        if (index_ >= args_.size())
            throw UsageError("option " + std::string(current_) + " needs a value");
        return args_[index_++];
    }
    // An option without a value must not be given one with '='.
    void no_value() const {
        if (inline_value_)
            throw UsageError("option " + std::string(current_) + " takes no value");
    }

private:
    std::span<const std::string_view> args_;
    std::size_t index_ = 0;
    std::string_view current_;
    std::optional<std::string_view> inline_value_;
    bool options_ended_ = false;
};

std::string indented(const std::string& lines, std::size_t by) {
    std::string out;
    std::size_t start = 0;
    while (start < lines.size()) {
        const std::size_t end = lines.find('\n', start);
        const std::size_t stop = end == std::string::npos ? lines.size() : end + 1;
        out.append(by, ' ');
        out.append(lines, start, stop - start);
        start = stop;
    }
    return out;
}

}  // namespace

HostOptions parse_command_line(std::span<const std::string_view> args) {
    HostOptions options;
    dos::Settings& dos = options.application.dos;
    // The environment always holds PATH; without --path its value is empty.
    dos.path_value = std::string();
    std::optional<std::string_view> app_dir;
    std::map<char, fs::path> drives;
    bool printer_given = false;
    std::vector<std::string_view> printer_settings;
    bool keys_given = false;
    std::string_view keys_option;

    const auto choose_printer = [&](std::string_view option) {
        if (printer_given)
            throw UsageError("choose one printer: " + std::string(option) +
                             " after another printer option");
        printer_given = true;
    };

    Arguments a(args);
    while (a.next()) {
        const std::string_view arg = a.current();
        if (!a.is_option()) {
            if (app_dir)
                throw UsageError("more than one application directory: '" +
                                 std::string(*app_dir) + "' and '" + std::string(arg) + "'");
            app_dir = arg;
        } else if (arg == "--") {
            a.no_value();
            a.end_options();
        } else if (arg == "--help" || arg == "-h") {
            options.action = HostOptions::Action::Help;
            return options;
        } else if (arg == "--version") {
            options.action = HostOptions::Action::Version;
            return options;
        } else if (arg == "--drive") {
            const std::string_view value = a.value();
            if (value.size() < 3 || value[1] != '=' ||
                !((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')))
                bad_value(arg, value, "expected a drive letter, '=' and a directory (C=/data)");
            const char letter = char(value[0] & ~0x20);
            if (drives.count(letter))
                bad_value(arg, value, std::string("drive ") + letter + ": is mapped twice");
            drives[letter] = existing_directory(arg, value.substr(2));
        } else if (arg == "--path") {
            dos.path_value = to_code_page(arg, a.value());
        } else if (arg == "--printer" || arg == "--printer-pdf") {
            choose_printer(arg);
            const std::string_view value = file_value(arg, a.value());
            options.printer.kind =
                arg == "--printer" ? PrinterChoice::Kind::File : PrinterChoice::Kind::Pdf;
            options.printer.file = fs::path(value);
        } else if (arg == "--printer-command") {
            choose_printer(arg);
            const std::string_view value = a.value();
            if (value.empty())
                bad_value(arg, value, "an empty command");
            options.printer.kind = PrinterChoice::Kind::Command;
            options.printer.command = std::string(value);
        } else if (arg == "--no-printer") {
            a.no_value();
            choose_printer(arg);
            options.printer.kind = PrinterChoice::Kind::None;
        } else if (arg == "--printer-encoding") {
            const std::string_view value = a.value();
            if (value == "cp437")
                options.printer.encoding = PrinterChoice::Encoding::Cp437;
            else if (value == "utf-8" || value == "utf8")
                options.printer.encoding = PrinterChoice::Encoding::Utf8;
            else
                bad_value(arg, value, "expected cp437 or utf-8");
            printer_settings.push_back(arg);
        } else if (arg == "--printer-job-gap") {
            options.printer.job_gap = parse_seconds(arg, a.value());
            printer_settings.push_back(arg);
        } else if (arg == "--printer-page-lines") {
            options.printer.page_lines = parse_count(arg, a.value(), 1, 255);
            printer_settings.push_back(arg);
        } else if (arg == "--printer-paper") {
            const std::string_view value = a.value();
            options.printer.paper = paper_from_name(value);
            if (!options.printer.paper)
                bad_value(arg, value, "expected a4 or letter");
            printer_settings.push_back(arg);
        } else if (arg == "--country") {
            const std::string_view value = a.value();
            const auto code = dos::country_from_name(value);
            if (!code)
                bad_value(arg, value, "unknown country (korvante --help lists them)");
            dos.country = *code;
        } else if (arg == "--editing-keys") {
            a.no_value();
            options.application.editing_keys = true;
        } else if (arg == "--mono") {
            a.no_value();
            dos.monochrome = true;
        } else if (arg == "--allow-hard-links") {
            a.no_value();
            dos.allow_hard_links = true;
        } else if (arg == "--clock") {
            const std::string_view value = a.value();
            dos.fixed_clock_seconds = parse_clock(arg, value);
        } else if (arg == "--date") {
            dos.start_date = parse_date(arg, a.value());
        } else if (arg == "--free-space") {
            const std::string_view value = a.value();
            uint64_t bytes = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
            if (error != std::errc{} || end != value.data() + value.size() || value.empty())
                bad_value(arg, value,
                          "expected a number of bytes: the most free disk space DOS reports "
                          "(below one cluster none, so that every write that moves on to a "
                          "new block fails with 14h, disk full)");
            dos.free_space_cap = bytes;
        } else if (arg == "--sync") {
            a.no_value();
            dos.sync_ordered_writes = true;
        } else if (arg == "--shared-files") {
            a.no_value();
            dos.shared_files = true;
        } else if (arg == "--headless") {
            a.no_value();
            options.headless = true;
        } else if (arg == "--remote-fd") {
            options.remote = parse_remote_fds(arg, a.value());
        } else if (arg == "--keys" || arg == "--keys-file") {
            const std::string_view value =
                arg == "--keys-file" ? file_value(arg, a.value()) : a.value();
            const std::string file_text =
                arg == "--keys-file" ? read_whole_file(arg, value) : std::string();
            std::vector<dos::Key> keys;
            try {
                keys = arg == "--keys" ? parse_key_script(value) : parse_key_script_file(file_text);
            } catch (const UsageError& error) {
                throw UsageError(std::string(arg) + " " + std::string(value) + ": " + error.what());
            }
            options.keys.insert(options.keys.end(), keys.begin(), keys.end());
            keys_given = true;
            keys_option = arg;
        } else if (arg == "--screen" || arg == "--attrs" || arg == "--html" || arg == "--svg" ||
                   arg == "--trace" || arg == "--bells") {
            const fs::path path(file_value(arg, a.value()));
            if (arg == "--screen") options.screen_file = path;
            else if (arg == "--attrs") options.attrs_file = path;
            else if (arg == "--html") options.html_file = path;
            else if (arg == "--svg") options.svg_file = path;
            else if (arg == "--bells") options.bells_file = path;
            else options.application.trace_file = path;
        } else if (arg == "--no-confinement") {
            a.no_value();
            options.confinement = HostOptions::Confinement::Off;
        } else if (arg == "--require-confinement") {
            a.no_value();
            options.confinement = HostOptions::Confinement::Required;
        } else if (arg == "--screen-at-wait") {
            // A directory, made when it is missing.
            const std::string_view value = a.value();
            if (value.empty())
                bad_value(arg, value, "an empty directory name");
            if (value.size() > 1 && value[0] == '-')
                throw UsageError("the directory after " + std::string(arg) + " is missing ('" +
                                 std::string(value) + "' is an option)");
            options.screen_at_wait = fs::path(value);
        } else {
            throw UsageError("unknown option " + std::string(arg));
        }
    }

    if (options.remote && options.headless)
        throw UsageError("--remote-fd and --headless exclude each other");
    if (options.remote && !printer_given)
        options.printer.kind = PrinterChoice::Kind::Remote;

    for (const std::string_view given : printer_settings) {
        const PrinterSetting& setting = *std::find_if(
            std::begin(kPrinterSettings), std::end(kPrinterSettings),
            [given](const PrinterSetting& s) { return s.option == given; });
        if ((setting.sinks & sink(options.printer.kind)) == 0)
            throw UsageError(std::string(given) + " applies to " +
                             std::string(setting.applies_to) + " only");
    }
    if (!options.printer.paper)
        options.printer.paper = paper_for_country(dos.country);

    if (keys_given && !options.headless)
        throw UsageError(std::string(keys_option) +
                         " needs --headless (the terminal reads the keyboard)");

    options.app_dir = existing_directory("the application directory",
                                         app_dir ? *app_dir : std::string_view("."));
    dos.drives = std::move(drives);
    dos.drives.try_emplace('C', options.app_dir);
    dos.current_drive = 'C';
    if (options.printer.kind == PrinterChoice::Kind::DefaultFile)
        options.printer.file = options.app_dir / kDefaultPrinterFile;
    return options;
}

std::string version_text() { return std::string("korvante ") + KORVANTE_VERSION + "\n"; }

std::string help_text() {
    std::ostringstream out;
    out << "Usage: korvante [options] [APPDIR]\n"
           "\n"
           "Runs the KORVANTE application in APPDIR (default: the current directory),\n"
           "starting with its module ADSTART.OLY, in the terminal or headless.\n"
           "\n"
           "DOS:\n"
           "  --drive X=DIR          map DOS drive X: to the directory DIR (repeatable);\n"
           "                         C: is APPDIR unless mapped here, and the current drive\n"
           "  --path VALUE           the DOS PATH, where modules are also looked for\n"
           "                         (for example \"C:\\LIB;D:\\\"; default: empty)\n"
           "  --country NAME|CODE    date, currency and number layout, by short name, English\n"
           "                         name or DOS country code (default: us):\n"
        << indented(dos::country_list(), 23)
        << "  --mono                 a monochrome adapter (mode 7) instead of a colour one\n"
           "  --allow-hard-links     open files of the drives that have more than one hard\n"
           "                         link (by default DOS refuses them as access denied: a\n"
           "                         hard link may lead to a file outside the drive)\n"
           "  --clock HH:MM:SS       start the clock at this time and let it advance with the\n"
           "                         work done, so that runs repeat exactly\n"
           "  --date YYYY-MM-DD      start DOS's date on this day (default: today; with\n"
           "                         --clock, 1980-01-01, so that runs repeat)\n"
           "  --free-space BYTES     report at most this much free disk space to DOS; a\n"
           "                         value below one cluster reports none, so that every\n"
           "                         write that moves on to a new block fails as on a\n"
           "                         full disk (error 14h)\n"
           "  --sync                 make the writes of data and index files that must\n"
           "                         reach the disk in order (a new block before what\n"
           "                         names it) wait for the disk (fdatasync), so that a\n"
           "                         power cut leaves them as sound as a kill does\n"
           "  --shared-files         serve data and index files of kind S (byte 20h of\n"
           "                         new_file_template set to S before the open) to several\n"
           "                         sessions at once, as a network file service does:\n"
           "                         each statement sees the others' last writes, key\n"
           "                         statements are whole against each other, and record\n"
           "                         locks (LOCK_CONTROL 2 and above) hold between sessions.\n"
           "                         Without it such files fail as on a single machine.\n"
           "                         Every other file that a session has open for writing\n"
           "                         is refused to other sessions (DOS error 20h) with or\n"
           "                         without it\n"
           "\n"
           "Entry fields:\n"
           "  --editing-keys         Backspace deletes the character before the cursor, Del\n"
           "                         the one under it, Ctrl-End clears the field from the\n"
           "                         cursor to its end, and Esc is refused with the bell\n"
           "                         (without it, as the system has it, Backspace and Esc\n"
           "                         are typed into the field as characters and no key\n"
           "                         deletes)\n"
           "\n"
           "Printer (DOS handle 4, PRN, LPT1); choose one:\n"
           "  --printer FILE         write the printed bytes to FILE, replacing it\n"
           "  --printer-command CMD  pipe them to CMD (run by /bin/sh -c, for example \"lp\"),\n"
           "                         one run of CMD for each print job; what CMD prints is\n"
           "                         shown after the run\n"
           "  --printer-pdf FILE     draw them as the pages of a PDF file, replacing it: each\n"
           "                         print job starts a page, 80 columns wide, or 132 for a\n"
           "                         wider line; line drawing, bold and condensed print show;\n"
           "                         the file is whole after every job, with all pages so far\n"
           "  --no-printer           discard them\n"
           "                         default: append them to PRN.TXT in APPDIR\n"
           "  --printer-encoding E   for PRN.TXT, --printer and --printer-command: cp437\n"
           "                         passes the bytes on unchanged (default), utf-8 turns\n"
           "                         them into UTF-8 text and drops the printer's commands\n"
           "  --printer-job-gap S    for --printer-command, --printer-pdf and --remote-fd:\n"
           "                         a print job ends when the program ends or prints\n"
           "                         nothing for S seconds (default: 5; a form feed does\n"
           "                         not end it)\n"
           "  --printer-page-lines N for --printer-pdf and --remote-fd: a new page after N\n"
           "                         lines (default: 66) and at every form feed\n"
           "  --printer-paper P      for --printer-pdf and --remote-fd: a4 or letter\n"
           "                         (default: letter for the United States, a4 for every\n"
           "                         other country)\n"
           "\n"
           "A remote front end (korvante-web starts korvante so):\n"
           "  --remote-fd N          the screen, keys and print jobs over the socket on\n"
           "                         descriptor N, in the protocol of docs/web-protocol.md;\n"
           "  --remote-fd IN,OUT     or read from descriptor IN and written to OUT (pipes)\n"
           "                         Print jobs go to the front end as PDF documents, one\n"
           "                         each, unless a printer option says otherwise. A front\n"
           "                         end that closes the connection ends the run (status 3).\n"
           "\n"
           "Headless runs (for tests and batch jobs):\n"
           "  --headless             no terminal: keys from a script, output to files only\n"
           "  --keys TEXT            the keys to type, as a key script (below)\n"
           "  --keys-file FILE       the keys from a file; its line breaks only lay the\n"
           "                         script out (write {Enter} for Enter)\n"
           "                         A program that waits for a key when the script is used\n"
           "                         up ends the run with exit status 3 and a line on\n"
           "                         standard error; so does one that keeps polling: after\n"
           "                         1,000 polls with nothing but clock readings between\n"
           "                         them, or 10,000,000 polls between work.\n"
           "\n"
           "Output (at the end of the run, in either mode; each file is checked before\n"
           "the run starts):\n"
           "  --screen FILE          the screen as 25 lines of 80 characters (UTF-8)\n"
           "  --attrs FILE           the attribute bytes as 25 lines of 160 hex digits\n"
           "  --html FILE            the screen as an HTML page with colours and cursor\n"
           "  --svg FILE             the screen as an SVG picture, for a web page or a README\n"
           "  --screen-at-wait DIR   also the screen at every keyboard wait, as\n"
           "                         DIR/screen-0001.txt, DIR/screen-0002.txt, ...\n"
           "  --trace FILE           one line per service call: opcode, operands, outcome\n"
           "  --bells FILE           a line for each bell the program rang (a key an entry\n"
           "                         field refused, say), with the keys taken by then:\n"
           "                         \"bell after 3 keys\"\n"
           "\n"
           "Confinement (the default): once the files above are open, the kernel holds\n"
           "the run to the mapped drives (read and written), the screen and trace files\n"
           "and the printer's file (Landlock), and refuses it new sockets, starting\n"
           "programs and tracing others (a seccomp filter, with no_new_privs); a printer\n"
           "command is started by a helper process that the walls do not hold. While it\n"
           "runs, /proc/PID/status shows NoNewPrivs: 1 and Seccomp: 2. A kernel without\n"
           "Landlock leaves the file system open, with a line on standard error.\n"
           "  --require-confinement  end with status 2 when the kernel cannot confine\n"
           "  --no-confinement       turn the walls off, for debugging only: the run can\n"
           "                         then reach every file the user can\n"
           "\n"
           "  --help                 this text\n"
           "  --version              the version\n"
           "\n"
           "Key scripts: characters stand for themselves (UTF-8, mapped to code page 437);\n"
           "named keys go in braces, in any case: {Enter} {Tab} {Shift-Tab} {Esc}\n"
           "{Backspace} {Space} {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins}\n"
           "{Del} {F1}..{F12}, {Shift-F1}.., {Ctrl-F1}.., {Alt-F1}.., {Ctrl-Left}\n"
           "{Ctrl-Right} {Ctrl-Home} {Ctrl-End} {Ctrl-PgUp} {Ctrl-PgDn}, {Ctrl-A}..{Ctrl-Z}\n"
           "(Ctrl-C is the break key), {Alt-A}..{Alt-Z}, {Alt-0}..{Alt-9}. {xHH} types\n"
           "the byte HH (hexadecimal); {{} types a brace. In the program's entry fields\n"
           "letters arrive in the other case (smith shows SMITH), and {xC0}..{xC9}, {xCB},\n"
           "{xCD} and {xCF} are the keypad's digits, decimal point, Enter and minus.\n"
           "Example: --keys \"smith{Tab}1200{Enter}{F10}\"\n"
           "\n"
           "The terminal must be able to place the cursor (TERM=dumb cannot), have a\n"
           "terminal description for its TERM and at least 80 columns and 25 rows;\n"
           "korvante refuses to start in one that cannot. Made smaller while the program\n"
           "runs, it shows a notice to enlarge it instead of the screen.\n"
           "Ctrl-C is the break key of the application. The keys' sequences are known\n"
           "whatever TERM's description says (Home as ESC [1~, ESC [7~, ESC [H or ESC OH);\n"
           "one that is no key is dropped with the bell (and a line in --bells). Where the\n"
           "terminal sends the keypad's own codes (as inside tmux), its digits, minus and\n"
           "Enter type those characters and its point is the keypad byte CBh, the\n"
           "country's decimal separator in entry fields. A paste is typed as it stands:\n"
           "its letters show in a field as pasted, line ends are Enter, TABs Tab.\n"
           "\n"
           "Exit status: the program's DOS exit code (0 after EXIT, 4 after an error\n"
           "report or a break); 2 for a bad command line, a missing or unreadable\n"
           "directory, a terminal korvante cannot use, or an output file that cannot be\n"
           "written (checked before the run; should the writing at the end fail all the\n"
           "same, a run that ended with 0 ends with 2); 3 when the key script ran out;\n"
        << core::kMachineFaultExit << " when the machine stopped on code it cannot run.\n";
    return out.str();
}

}  // namespace korvante::host
