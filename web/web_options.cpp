#include "web_options.h"

#include <charconv>
#include <optional>
#include <stdexcept>

#include "host/option_table.h"
#include "users_file.h"

namespace korvante::web {
namespace {

[[noreturn]] void usage(const std::string& message) { throw std::invalid_argument(message); }

long parse_number(std::string_view option, std::string_view value, long lowest, long highest) {
    long n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || n < lowest ||
        n > highest)
        usage(std::string(option) + " '" + std::string(value) + "': expected a number from " +
              std::to_string(lowest) + " to " + std::to_string(highest));
    return n;
}

struct WebState {
    WebOptions o;
    bool users_given = false;
};

struct WebOption {
    host::OptionRow row;
    void (*apply)(WebState& state, std::string_view option, std::string_view value);
};

void show_help(WebState& s, std::string_view, std::string_view) {
    s.o.action = WebOptions::Action::Help;
}
void show_version(WebState& s, std::string_view, std::string_view) {
    s.o.action = WebOptions::Action::Version;
}
void set_listen(WebState& s, std::string_view, std::string_view v) {
    const std::size_t colon = v.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        usage("--listen '" + std::string(v) + "': expected ADDRESS:PORT (127.0.0.1:8080)");
    s.o.address = std::string(v.substr(0, colon));
    if (s.o.address.size() > 2 && s.o.address.front() == '[' && s.o.address.back() == ']')
        s.o.address = s.o.address.substr(1, s.o.address.size() - 2);
    s.o.port = static_cast<unsigned short>(parse_number("--listen", v.substr(colon + 1), 0, 65535));
}
void set_users(WebState& s, std::string_view, std::string_view v) {
    s.o.users = std::string(v);
    s.users_given = true;
}
void set_app(WebState& s, std::string_view, std::string_view v) { s.o.app = std::string(v); }
void set_config(WebState& s, std::string_view, std::string_view v) {
    s.o.config = std::string(v);
}
void set_tls_cert(WebState& s, std::string_view, std::string_view v) {
    s.o.tls_cert = std::string(v);
}
void set_tls_key(WebState& s, std::string_view, std::string_view v) {
    s.o.tls_key = std::string(v);
}
void set_reattach(WebState& s, std::string_view option, std::string_view v) {
    s.o.reattach = std::chrono::seconds(parse_number(option, v, 0, 86400));
}
void set_idle(WebState& s, std::string_view option, std::string_view v) {
    s.o.idle = std::chrono::minutes(parse_number(option, v, 1, 7 * 24 * 60));
}
void set_page(WebState& s, std::string_view, std::string_view v) {
    s.o.page = std::string(v);
    s.o.page_given = true;
}
// Each session's walls as the server's.
void require_confinement(WebState& s, std::string_view option, std::string_view) {
    s.o.confinement = WebOptions::Confinement::Required;
    s.o.korvante_options.emplace_back(option);
}
void turn_confinement_off(WebState& s, std::string_view option, std::string_view) {
    s.o.confinement = WebOptions::Confinement::Off;
    s.o.korvante_options.emplace_back(option);
}

constexpr host::OptionSection kSections[] = {{"Options", ""}};

using enum host::OptionKind;
using host::kDirectoryCompletion;
using host::kFileCompletion;

constexpr WebOption kOptions[] = {
    {{"--listen", "", "ADDR:PORT", Value, 0,
      "where to listen (default: 127.0.0.1:8080; [::1]:8080\n"
      "for IPv6); only this machine unless told otherwise"},
     set_listen},
    {{"--users", "", "FILE", Value, 0,
      "the users and their password hashes (Argon2id), one\n"
      "NAME:HASH line each; korvante-web passwd writes it",
      kFileCompletion},
     set_users},
    {{"--app", "", "DIR", Value, 0, "the application directory of every user",
      kDirectoryCompletion},
     set_app},
    {{"--config", "", "FILE", Value, 0,
      "a TOML file of each user's application directory,\n"
      "drives and korvante options (README.md shows one)",
      kFileCompletion},
     set_config},
    {{"--tls-cert", "", "FILE", Value, 0, "serve HTTPS with this certificate chain (PEM) ...",
      kFileCompletion},
     set_tls_cert},
    {{"--tls-key", "", "FILE", Value, 0,
      "... and its private key (PEM); cookies are Secure then", kFileCompletion},
     set_tls_key},
    {{"--reattach-seconds", "", "N", Value, 0,
      "a reload within N seconds finds its session again\n"
      "(default: 120); after that the session ends"},
     set_reattach},
    {{"--idle-minutes", "", "N", Value, 0,
      "a session without a key for N minutes ends\n"
      "(default: 30)"},
     set_idle},
    {{"--page", "", "DIR", Value, 0,
      "the page's files (default: share/korvante/web/page\n"
      "beside korvante-web's bin folder when installed,\n"
      "else the source tree's web/page)",
      kDirectoryCompletion},
     set_page},
    {{"--require-confinement", "", "", Flag, 0,
      "end with status 2 when the kernel cannot confine the\n"
      "server (no Landlock); passed on to every session"},
     require_confinement},
    {{"--no-confinement", "", "", Flag, 0, "no walls, for debugging only; passed on too"},
     turn_confinement_off},
    {{"--help", "-h", "", Flag, 0, "this text"}, show_help},
    {{"--version", "", "", Flag, 0, "the version"}, show_version},
};

constexpr std::string_view kPassedOn =
    "Every other option is korvante's (korvante --help), given to each session as it\n"
    "stands: --country de --printer-paper a4. Print jobs go to the page as PDF\n"
    "downloads.\n";
constexpr std::string_view kPasswd =
    "passwd USER adds the user or changes the password, read from standard input\n"
    "(one line) when it is not a terminal, else asked for twice.\n";
constexpr std::string_view kConfinement =
    "Confinement (the default): once its files and listening socket are open, the\n"
    "server may read only its configuration, users file and page files, bind only\n"
    "its own port and connect nowhere (Landlock), and makes only the system calls\n"
    "of a network server (seccomp): no program is started by it. Each session's\n"
    "korvante is started by a helper process forked before the walls, and confines\n"
    "itself to its drives (korvante --help). /proc/PID/status of the server shows\n"
    "NoNewPrivs: 1 and Seccomp: 2. Where the kernel has no Landlock, one line on\n"
    "standard error says the server is unconfined on the file system.\n";
constexpr std::string_view kExitStatus =
    "Exit status: 0 when stopped by SIGTERM or SIGINT; 2 for a bad command line or a\n"
    "file that cannot be read.\n";

}  // namespace

host::OptionDocument web_option_document() {
    host::OptionDocument document;
    document.program = "korvante-web";
    document.summary =
        "serve KORVANTE applications to web browsers, a korvante process for each session";
    document.synopsis =
        "--listen ADDR:PORT --users FILE --app DIR [options]\n"
        "                    [korvante options]\n"
        "       korvante-web passwd USER --users FILE";
    document.description =
        "Serves the application to web browsers: a page that draws the PC screen and\n"
        "takes the keys, and one korvante process for each browser session.\n";
    document.sections = kSections;
    for (const WebOption& option : kOptions)
        document.rows.push_back(option.row);
    document.topics = {{"korvante's options", std::string(kPassedOn)},
                       {"Passwords", std::string(kPasswd)},
                       {"Confinement", std::string(kConfinement)},
                       {"Exit status", std::string(kExitStatus)}};
    return document;
}

WebOptions parse_web_options(std::span<const std::string_view> args) {
    WebState state;
    WebOptions& o = state.o;
    o.page = KORVANTE_WEB_PAGE_DIR;
    std::size_t i = 0;
    if (!args.empty() && args[0] == "passwd") {
        o.action = WebOptions::Action::Passwd;
        if (args.size() < 2 || args[1].starts_with("-"))
            usage("passwd needs the user's name: korvante-web passwd USER --users FILE");
        o.passwd_user = std::string(args[1]);
        if (!valid_user_name(o.passwd_user))
            usage("a user name is 1 to 64 letters, digits, '.', '_' and '-'");
        i = 2;
    }
    for (; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inline_value;
        if (arg.starts_with("--"))
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                inline_value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        const WebOption* option = host::find_option(std::span<const WebOption>(kOptions), arg);
        const bool about = option && (option->apply == show_help || option->apply == show_version);
        if (o.action == WebOptions::Action::Passwd && !about && (!option || option->apply != set_users))
            usage("passwd takes --users FILE only, not " + std::string(arg));
        if (!option) {
            // korvante's own options (and their values) go to every session as given.
            o.korvante_options.emplace_back(args[i]);
            continue;
        }
        std::string_view value;
        if (option->row.kind == host::OptionKind::Flag) {
            if (inline_value)
                usage("option " + std::string(arg) + " takes no value");
        } else if (inline_value) {
            value = *inline_value;
        } else if (i + 1 >= args.size()) {
            usage("option " + std::string(arg) + " needs a value");
        } else {
            value = args[++i];
        }
        option->apply(state, arg, value);
        if (about)
            return o;
    }
    if (!state.users_given)
        usage("--users FILE is needed");
    if (o.action == WebOptions::Action::Serve) {
        if (!o.app && !o.config)
            usage("--app DIR (or a --config naming each user's) is needed");
        if (o.tls_cert.has_value() != o.tls_key.has_value())
            usage("--tls-cert and --tls-key go together");
    }
    return o;
}

std::string web_help_text() { return host::help_page(web_option_document()); }

}  // namespace korvante::web
