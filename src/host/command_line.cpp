#include "host/command_line.h"

#include <algorithm>
#include <optional>

#include "host/korvante_options.h"
#include "host/option_values.h"
#include "host/usage_error.h"

namespace korvante::host {
namespace {

// The printer settings apply to some sinks only; one given for another is a mistake.
constexpr unsigned sink(PrinterChoice::Kind kind) { return 1u << unsigned(kind); }

// A setting fits the chosen printer when the bit of that printer's kind is present in sinks;
// applies_to is the wording for the message when it is not.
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

// Walks the arguments; an option's value follows it ("--keys x") or is joined with '='
// ("--keys=x").
class Arguments {
public:
    // Keeps views and copies no text: the caller's arguments must outlive this object and every
    // view that current() and value() hand out.
    explicit Arguments(std::span<const std::string_view> args) : args_(args) {}

    // Steps to the next argument and drops an inline value left over from the one before. It
    // returns false at the end and then leaves current() as it was.
    bool next() {
        if (index_ >= args_.size())
            return false;
        current_ = args_[index_++];
        inline_value_.reset();
        if (current_.starts_with("--") && !options_ended_) {
            // Split at the first '=' only, so "--drive=C=/data" becomes the option "--drive" with
            // the value "C=/data". Arguments that do not start with "--" stay whole, and so does
            // everything after a bare "--".
            if (const auto eq = current_.find('='); eq != std::string_view::npos) {
                inline_value_ = current_.substr(eq + 1);
                current_ = current_.substr(0, eq);
            }
        }
        return true;
    }
    std::string_view current() const { return current_; }
    // A lone "-" is not an option, so it is taken as the application directory, like any other
    // argument without a dash in front.
    bool is_option() const { return !options_ended_ && current_.starts_with("-") && current_ != "-"; }
    void end_options() { options_ended_ = true; }

    std::string_view value() {
        // The optional tells an empty inline value from none: "--path=" gives an empty value,
        // where "--path" alone takes the next argument.
        if (inline_value_) {
            const std::string_view v = *inline_value_;
            inline_value_.reset();
            return v;
        }
        if (index_ >= args_.size())
            throw UsageError("option " + std::string(current_) + " needs a value");
        // The next argument is taken whatever it looks like, so "--keys --mono" makes "--mono" the
        // key script and not an option.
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

}  // namespace

HostOptions parse_command_line(std::span<const std::string_view> args) {
    CommandLineState state;
    HostOptions& options = state.options;
    dos::Settings& dos = state.dos();
    // The environment always holds PATH; without --path its value is empty.
    dos.path_value = std::string();
    const std::span<const KorvanteOption> table = korvante_options();

    Arguments a(args);
    while (a.next()) {
        const std::string_view arg = a.current();
        if (!a.is_option()) {
            if (state.app_dir)
                throw UsageError("more than one application directory: '" +
                                 std::string(*state.app_dir) + "' and '" + std::string(arg) +
                                 "'");
            state.app_dir = arg;
            continue;
        }
        if (arg == "--") {
            a.no_value();
            a.end_options();
            continue;
        }
        const KorvanteOption* option = find_option(table, arg);
        if (!option)
            throw UsageError("unknown option " + std::string(arg));
        std::string_view value;
        if (option->row.kind == OptionKind::Flag)
            a.no_value();
        else
            value = a.value();
        option->apply(state, arg, value);
        // --help and --version win over everything after them.
        if (options.action != HostOptions::Action::Run)
            return options;
    }

    if (options.remote && options.headless)
        throw UsageError("--remote-fd and --headless exclude each other");
    if (options.remote && !state.printer_given)
        options.printer.kind = PrinterChoice::Kind::Remote;

    for (const std::string_view given : state.printer_settings) {
        const PrinterSetting& setting = *std::find_if(
            std::begin(kPrinterSettings), std::end(kPrinterSettings),
            [given](const PrinterSetting& s) { return s.option == given; });
        if ((setting.sinks & sink(options.printer.kind)) == 0)
            throw UsageError(std::string(given) + " applies to " +
                             std::string(setting.applies_to) + " only");
    }
    if (!options.printer.paper)
        options.printer.paper = paper_for_country(dos.country);

    if (!state.keys_option.empty() && !options.headless)
        throw UsageError(std::string(state.keys_option) +
                         " needs --headless (the terminal reads the keyboard)");

    options.app_dir = existing_directory("the application directory",
                                         state.app_dir ? *state.app_dir : std::string_view("."));
    dos.drives = std::move(state.drives);
    dos.drives.try_emplace('C', options.app_dir);
    dos.current_drive = 'C';
    if (options.printer.kind == PrinterChoice::Kind::DefaultFile)
        options.printer.file = options.app_dir / kDefaultPrinterFile;
    return options;
}

std::string version_text() { return std::string("korvante ") + KORVANTE_VERSION + "\n"; }

std::string help_text() { return help_page(korvante_option_document()); }

}  // namespace korvante::host
