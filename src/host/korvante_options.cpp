#include "host/korvante_options.h"

#include <charconv>

#include "core/application.h"
#include "dos/block_cache.h"
#include "dos/country.h"
#include "host/key_script.h"
#include "host/option_values.h"
#include "host/usage_error.h"

namespace korvante::host {
namespace {

namespace fs = std::filesystem;
using State = CommandLineState;

// --- The actions, in the order of the table.

void show_help(State& s, std::string_view, std::string_view) {
    s.options.action = HostOptions::Action::Help;
}
void show_version(State& s, std::string_view, std::string_view) {
    s.options.action = HostOptions::Action::Version;
}

void map_drive(State& s, std::string_view option, std::string_view value) {
    if (value.size() < 3 || value[1] != '=' ||
        !((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')))
        bad_value(option, value, "expected a drive letter, '=' and a directory (C=/data)");
    const char letter = char(value[0] & ~0x20);
    if (s.drives.count(letter))
        bad_value(option, value, std::string("drive ") + letter + ": is mapped twice");
    s.drives[letter] = existing_directory(option, value.substr(2));
}
void set_path(State& s, std::string_view option, std::string_view value) {
    s.dos().path_value = to_code_page(option, value);
}
void set_country(State& s, std::string_view option, std::string_view value) {
    const auto code = dos::country_from_name(value);
    if (!code)
        bad_value(option, value, "unknown country (korvante --help lists them)");
    s.dos().country = *code;
}
void set_mono(State& s, std::string_view, std::string_view) { s.dos().monochrome = true; }
void allow_hard_links(State& s, std::string_view, std::string_view) {
    s.dos().allow_hard_links = true;
}
void set_clock(State& s, std::string_view option, std::string_view value) {
    s.dos().fixed_clock_seconds = parse_clock(option, value);
}
void set_date(State& s, std::string_view option, std::string_view value) {
    s.dos().start_date = parse_date(option, value);
}
void cap_free_space(State& s, std::string_view option, std::string_view value) {
    uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    if (error != std::errc{} || end != value.data() + value.size() || value.empty())
        bad_value(option, value,
                  "expected a number of bytes: the most free disk space DOS reports "
                  "(below one cluster none, so that every write that moves on to a "
                  "new block fails with 14h, disk full)");
    s.dos().free_space_cap = bytes;
}
void sync_writes(State& s, std::string_view, std::string_view) {
    s.dos().sync_ordered_writes = true;
}
void size_block_cache(State& s, std::string_view option, std::string_view value) {
    s.dos().block_cache_bytes = parse_kilobytes(option, value, dos::BlockCache::kLargestBytes);
}
void share_files(State& s, std::string_view, std::string_view) { s.dos().shared_files = true; }
void use_editing_keys(State& s, std::string_view, std::string_view) {
    s.options.application.editing_keys = true;
}

void choose_printer(State& s, std::string_view option) {
    if (s.printer_given)
        throw UsageError("choose one printer: " + std::string(option) +
                         " after another printer option");
    s.printer_given = true;
}
void print_to_file(State& s, std::string_view option, std::string_view value) {
    choose_printer(s, option);
    s.options.printer.kind =
        option == "--printer" ? PrinterChoice::Kind::File : PrinterChoice::Kind::Pdf;
    s.options.printer.file = fs::path(file_value(option, value));
}
void print_to_command(State& s, std::string_view option, std::string_view value) {
    choose_printer(s, option);
    if (value.empty())
        bad_value(option, value, "an empty command");
    s.options.printer.kind = PrinterChoice::Kind::Command;
    s.options.printer.command = std::string(value);
}
void print_nowhere(State& s, std::string_view option, std::string_view) {
    choose_printer(s, option);
    s.options.printer.kind = PrinterChoice::Kind::None;
}
void set_printer_encoding(State& s, std::string_view option, std::string_view value) {
    if (value == "cp437")
        s.options.printer.encoding = PrinterChoice::Encoding::Cp437;
    else if (value == "utf-8" || value == "utf8")
        s.options.printer.encoding = PrinterChoice::Encoding::Utf8;
    else
        bad_value(option, value, "expected cp437 or utf-8");
    s.printer_settings.push_back(option);
}
void set_job_gap(State& s, std::string_view option, std::string_view value) {
    s.options.printer.job_gap = parse_seconds(option, value);
    s.printer_settings.push_back(option);
}
void set_page_lines(State& s, std::string_view option, std::string_view value) {
    s.options.printer.page_lines = parse_count(option, value, 1, 255);
    s.printer_settings.push_back(option);
}
void set_paper(State& s, std::string_view option, std::string_view value) {
    s.options.printer.paper = paper_from_name(value);
    if (!s.options.printer.paper)
        bad_value(option, value, "expected a4 or letter");
    s.printer_settings.push_back(option);
}

void use_remote(State& s, std::string_view option, std::string_view value) {
    s.options.remote = parse_remote_fds(option, value);
}

void run_headless(State& s, std::string_view, std::string_view) { s.options.headless = true; }
void type_keys(State& s, std::string_view option, std::string_view value) {
    const bool from_file = option == "--keys-file";
    if (from_file)
        value = file_value(option, value);
    const std::string file_text = from_file ? read_whole_file(option, value) : std::string();
    std::vector<dos::Key> keys;
    try {
        keys = from_file ? parse_key_script_file(file_text) : parse_key_script(value);
    } catch (const UsageError& error) {
        throw UsageError(std::string(option) + " " + std::string(value) + ": " + error.what());
    }
    s.options.keys.insert(s.options.keys.end(), keys.begin(), keys.end());
    s.keys_option = option;
}

// The output files, each checked as a file name.
void write_screen(State& s, std::string_view option, std::string_view value) {
    s.options.screen_file = fs::path(file_value(option, value));
}
void write_attrs(State& s, std::string_view option, std::string_view value) {
    s.options.attrs_file = fs::path(file_value(option, value));
}
void write_html(State& s, std::string_view option, std::string_view value) {
    s.options.html_file = fs::path(file_value(option, value));
}
void write_svg(State& s, std::string_view option, std::string_view value) {
    s.options.svg_file = fs::path(file_value(option, value));
}
void write_bells(State& s, std::string_view option, std::string_view value) {
    s.options.bells_file = fs::path(file_value(option, value));
}
void write_trace(State& s, std::string_view option, std::string_view value) {
    s.options.application.trace_file = fs::path(file_value(option, value));
}
// A directory, made when it is missing.
void write_wait_screens(State& s, std::string_view option, std::string_view value) {
    if (value.empty())
        bad_value(option, value, "an empty directory name");
    if (value.size() > 1 && value[0] == '-')
        throw UsageError("the directory after " + std::string(option) + " is missing ('" +
                         std::string(value) + "' is an option)");
    s.options.screen_at_wait = fs::path(value);
}

void require_confinement(State& s, std::string_view, std::string_view) {
    s.options.confinement = HostOptions::Confinement::Required;
}
void turn_confinement_off(State& s, std::string_view, std::string_view) {
    s.options.confinement = HostOptions::Confinement::Off;
}

std::vector<std::string> country_names() {
    std::vector<std::string> names;
    for (const dos::Country& country : dos::known_countries())
        names.emplace_back(country.short_name);
    return names;
}

// --- The table.

enum Section : std::size_t {
    kDos,
    kEntryFields,
    kPrinter,
    kRemote,
    kHeadless,
    kOutput,
    kConfinement,
    kAbout,
};

constexpr OptionSection kSections[] = {
    {"DOS", "DOS:"},
    {"Entry fields", "Entry fields:"},
    {"Printer", "Printer (DOS handle 4, PRN, LPT1); choose one:"},
    {"Remote front end", "A remote front end (korvante-web starts korvante so):"},
    {"Headless runs", "Headless runs (for tests and batch jobs):"},
    {"Output",
     "Output (at the end of the run, in either mode; each file is checked before\n"
     "the run starts):"},
    {"Confinement",
     "Confinement (the default): once the files above are open, the kernel holds\n"
     "the run to the mapped drives (read and written), the screen and trace files\n"
     "and the printer's file (Landlock), and refuses it new sockets, starting\n"
     "programs and tracing others (a seccomp filter, with no_new_privs); a printer\n"
     "command is started by a helper process that the walls do not hold. While it\n"
     "runs, /proc/PID/status shows NoNewPrivs: 1 and Seccomp: 2. A kernel without\n"
     "Landlock leaves the file system open, with a line on standard error."},
    {"Help and version", ""},
};

using enum OptionKind;

constexpr KorvanteOption kOptions[] = {
    {{"--drive", "", "X=DIR", Value, kDos,
      "map DOS drive X: to the directory DIR (repeatable);\n"
      "C: is APPDIR unless mapped here, and the current drive",
      kNoCompletion},
     map_drive},
    {{"--path", "", "VALUE", Value, kDos,
      "the DOS PATH, where modules are also looked for\n"
      "(for example \"C:\\LIB;D:\\\"; default: empty)",
      kNoCompletion},
     set_path},
    {{"--country", "", "NAME|CODE", Value, kDos,
      "date, currency and number layout, by short name, English\n"
      "name or DOS country code (default: us):",
      word_completion(country_names), dos::country_list},
     set_country},
    {{"--mono", "", "", Flag, kDos, "a monochrome adapter (mode 7) instead of a colour one"},
     set_mono},
    {{"--allow-hard-links", "", "", Flag, kDos,
      "open files of the drives that have more than one hard\n"
      "link (by default DOS refuses them as access denied: a\n"
      "hard link may lead to a file outside the drive)"},
     allow_hard_links},
    {{"--clock", "", "HH:MM:SS", Value, kDos,
      "start the clock at this time and let it advance with the\n"
      "work done, so that runs repeat exactly"},
     set_clock},
    {{"--date", "", "YYYY-MM-DD", Value, kDos,
      "start DOS's date on this day (default: today; with\n"
      "--clock, 1980-01-01, so that runs repeat)"},
     set_date},
    {{"--free-space", "", "BYTES", Value, kDos,
      "report at most this much free disk space to DOS; a\n"
      "value below one cluster reports none, so that every\n"
      "write that moves on to a new block fails as on a\n"
      "full disk (error 14h)"},
     cap_free_space},
    {{"--sync", "", "", Flag, kDos,
      "make the writes of data and index files that must\n"
      "reach the disk in order (a new block before what\n"
      "names it) wait for the disk (fdatasync), so that a\n"
      "power cut leaves them as sound as a kill does"},
     sync_writes},
    {{"--block-cache", "", "SIZE", Value, kDos,
      "keep up to SIZE of the blocks of the files this\n"
      "session has alone in memory, so that reading them\n"
      "again makes no host call (writes still reach the\n"
      "file at once): KB, or with K or M (512K, 8M), at most\n"
      "64M; 0 reads every block from the file (default: 256K)"},
     size_block_cache},
    {{"--shared-files", "", "", Flag, kDos,
      "serve data and index files of kind S (byte 20h of\n"
      "new_file_template set to S before the open) to several\n"
      "sessions at once, as a network file service does:\n"
      "each statement sees the others' last writes, key\n"
      "statements are whole against each other, and record\n"
      "locks (LOCK_CONTROL 2 and above) hold between sessions.\n"
      "Without it such files fail as on a single machine.\n"
      "Every other file that a session has open for writing\n"
      "is refused to other sessions (DOS error 20h) with or\n"
      "without it"},
     share_files},

    {{"--editing-keys", "", "", Flag, kEntryFields,
      "Backspace deletes the character before the cursor, Del\n"
      "the one under it, Ctrl-End clears the field from the\n"
      "cursor to its end, and Esc is refused with the bell\n"
      "(without it, as the system has it, Backspace and Esc\n"
      "are typed into the field as characters and no key\n"
      "deletes)"},
     use_editing_keys},

    {{"--printer", "", "FILE", Value, kPrinter, "write the printed bytes to FILE, replacing it",
      kFileCompletion},
     print_to_file},
    {{"--printer-command", "", "CMD", Value, kPrinter,
      "pipe them to CMD (run by /bin/sh -c, for example \"lp\"),\n"
      "one run of CMD for each print job; what CMD prints is\n"
      "shown after the run",
      kCommandCompletion},
     print_to_command},
    {{"--printer-pdf", "", "FILE", Value, kPrinter,
      "draw them as the pages of a PDF file, replacing it: each\n"
      "print job starts a page, 80 columns wide, or 132 for a\n"
      "wider line; line drawing, bold and condensed print show;\n"
      "the file is whole after every job, with all pages so far",
      kFileCompletion},
     print_to_file},
    {{"--no-printer", "", "", Flag, kPrinter, "discard them", kNoCompletion, nullptr,
      "default: append them to PRN.TXT in APPDIR"},
     print_nowhere},
    {{"--printer-encoding", "", "E", Value, kPrinter,
      "for PRN.TXT, --printer and --printer-command: cp437\n"
      "passes the bytes on unchanged (default), utf-8 turns\n"
      "them into UTF-8 text and drops the printer's commands",
      word_completion("cp437 utf-8")},
     set_printer_encoding},
    {{"--printer-job-gap", "", "S", Value, kPrinter,
      "for --printer-command, --printer-pdf and --remote-fd:\n"
      "a print job ends when the program ends or prints\n"
      "nothing for S seconds (default: 5; a form feed does\n"
      "not end it)"},
     set_job_gap},
    {{"--printer-page-lines", "", "N", Value, kPrinter,
      "for --printer-pdf and --remote-fd: a new page after N\n"
      "lines (default: 66) and at every form feed"},
     set_page_lines},
    {{"--printer-paper", "", "P", Value, kPrinter,
      "for --printer-pdf and --remote-fd: a4 or letter\n"
      "(default: letter for the United States, a4 for every\n"
      "other country)",
      word_completion("a4 letter")},
     set_paper},

    {{"--remote-fd", "", "N", Value, kRemote,
      "the screen, keys and print jobs over the socket on\n"
      "descriptor N, in the protocol of docs/web-protocol.md;"},
     use_remote},
    {{"--remote-fd", "", "IN,OUT", AnotherForm, kRemote,
      "or read from descriptor IN and written to OUT (pipes)", kNoCompletion, nullptr,
      "Print jobs go to the front end as PDF documents, one\n"
      "each, unless a printer option says otherwise. A front\n"
      "end that closes the connection ends the run (status 3)."},
     nullptr},

    {{"--headless", "", "", Flag, kHeadless,
      "no terminal: keys from a script, output to files only"},
     run_headless},
    {{"--keys", "", "TEXT", Value, kHeadless, "the keys to type, as a key script (below)"},
     type_keys},
    {{"--keys-file", "", "FILE", Value, kHeadless,
      "the keys from a file; its line breaks only lay the\n"
      "script out (write {Enter} for Enter)",
      kFileCompletion, nullptr,
      "A program that waits for a key when the script is used\n"
      "up ends the run with exit status 3 and a line on\n"
      "standard error; so does one that keeps polling: after\n"
      "1,000 polls with nothing but clock readings between\n"
      "them, or 10,000,000 polls between work."},
     type_keys},

    {{"--screen", "", "FILE", Value, kOutput,
      "the screen as 25 lines of 80 characters (UTF-8)", kFileCompletion},
     write_screen},
    {{"--attrs", "", "FILE", Value, kOutput,
      "the attribute bytes as 25 lines of 160 hex digits", kFileCompletion},
     write_attrs},
    {{"--html", "", "FILE", Value, kOutput,
      "the screen as an HTML page with colours and cursor", kFileCompletion},
     write_html},
    {{"--svg", "", "FILE", Value, kOutput,
      "the screen as an SVG picture, for a web page or a README", kFileCompletion},
     write_svg},
    {{"--screen-at-wait", "", "DIR", Value, kOutput,
      "also the screen at every keyboard wait, as\n"
      "DIR/screen-0001.txt, DIR/screen-0002.txt, ...",
      kDirectoryCompletion},
     write_wait_screens},
    {{"--trace", "", "FILE", Value, kOutput,
      "one line per service call: opcode, operands, outcome", kFileCompletion},
     write_trace},
    {{"--bells", "", "FILE", Value, kOutput,
      "a line for each bell the program rang (a key an entry\n"
      "field refused, say), with the keys taken by then:\n"
      "\"bell after 3 keys\"",
      kFileCompletion},
     write_bells},

    {{"--require-confinement", "", "", Flag, kConfinement,
      "end with status 2 when the kernel cannot confine"},
     require_confinement},
    {{"--no-confinement", "", "", Flag, kConfinement,
      "turn the walls off, for debugging only: the run can\n"
      "then reach every file the user can"},
     turn_confinement_off},

    {{"--help", "-h", "", Flag, kAbout, "this text"}, show_help},
    {{"--version", "", "", Flag, kAbout, "the version"}, show_version},
};

// A flag has no argument and a value one; a second form follows its option's row and is
// applied by it; no two options share a name; every row is in a section.
constexpr bool rows_are_sound(std::span<const KorvanteOption> options) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        const OptionRow& row = options[i].row;
        if ((row.kind == Flag) != row.argument.empty() || row.section >= std::size(kSections) ||
            row.help.empty())
            return false;
        if ((row.kind == AnotherForm) != (options[i].apply == nullptr))
            return false;
        if (row.kind == AnotherForm &&
            (i == 0 || options[i - 1].row.long_name != row.long_name))
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            const OptionRow& other = options[j].row;
            if (row.kind != AnotherForm && other.kind != AnotherForm &&
                (other.long_name == row.long_name ||
                 (!row.short_name.empty() && other.short_name == row.short_name)))
                return false;
        }
    }
    return true;
}
static_assert(rows_are_sound(kOptions));

constexpr std::string_view kKeyScripts =
    "Key scripts: characters stand for themselves (UTF-8, mapped to code page 437);\n"
    "named keys go in braces, in any case: {Enter} {Tab} {Shift-Tab} {Esc}\n"
    "{Backspace} {Space} {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins}\n"
    "{Del} {F1}..{F12}, {Shift-F1}.., {Ctrl-F1}.., {Alt-F1}.., {Ctrl-Left}\n"
    "{Ctrl-Right} {Ctrl-Home} {Ctrl-End} {Ctrl-PgUp} {Ctrl-PgDn}, {Ctrl-A}..{Ctrl-Z}\n"
    "(Ctrl-C is the break key), {Alt-A}..{Alt-Z}, {Alt-0}..{Alt-9}. {xHH} types\n"
    "the byte HH (hexadecimal); {{} types a brace. In the program's entry fields\n"
    "letters arrive in the other case (smith shows SMITH), and {xC0}..{xC9}, {xCB},\n"
    "{xCD} and {xCF} are the keypad's digits, decimal point, Enter and minus.\n"
    "Example: --keys \"smith{Tab}1200{Enter}{F10}\"\n";

constexpr std::string_view kTerminal =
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
    "its letters show in a field as pasted, line ends are Enter, TABs Tab.\n";

std::string exit_status_text() {
    return "Exit status: the program's DOS exit code (0 after EXIT, 4 after an error\n"
           "report or a break); 2 for a bad command line, a missing or unreadable\n"
           "directory, a terminal korvante cannot use, or an output file that cannot be\n"
           "written (checked before the run; should the writing at the end fail all the\n"
           "same, a run that ended with 0 ends with 2); 3 when the key script ran out;\n" +
           std::to_string(core::kMachineFaultExit) +
           " when the machine stopped on code it cannot run.\n";
}

}  // namespace

std::span<const KorvanteOption> korvante_options() { return kOptions; }

OptionDocument korvante_option_document() {
    OptionDocument document;
    document.program = "korvante";
    document.summary = "run KORVANTE applications on Linux, in the terminal or headless";
    document.synopsis = "[options] [APPDIR]";
    document.description =
        "Runs the KORVANTE application in APPDIR (default: the current directory),\n"
        "starting with its module ADSTART.OLY, in the terminal or headless.\n";
    document.sections = kSections;
    for (const KorvanteOption& option : kOptions)
        document.rows.push_back(option.row);
    document.topics = {{"Key scripts", std::string(kKeyScripts)},
                       {"The terminal", std::string(kTerminal)},
                       {"Exit status", exit_status_text()}};
    return document;
}

}  // namespace korvante::host
