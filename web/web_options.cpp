#include "web_options.h"

#include <charconv>
#include <stdexcept>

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

}  // namespace

WebOptions parse_web_options(std::span<const std::string_view> args) {
    WebOptions o;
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
    bool users_given = false;
    for (; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inline_value;
        if (arg.starts_with("--"))
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                inline_value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        const auto value = [&]() -> std::string_view {
            if (inline_value)
                return *inline_value;
            if (i + 1 >= args.size())
                usage("option " + std::string(arg) + " needs a value");
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            o.action = WebOptions::Action::Help;
            return o;
        } else if (arg == "--version") {
            o.action = WebOptions::Action::Version;
            return o;
        } else if (arg == "--users") {
            o.users = std::string(value());
            users_given = true;
        } else if (o.action == WebOptions::Action::Passwd) {
            usage("passwd takes --users FILE only, not " + std::string(arg));
        } else if (arg == "--listen") {
            const std::string_view v = value();
            const std::size_t colon = v.rfind(':');
            if (colon == std::string_view::npos || colon == 0)
                usage("--listen '" + std::string(v) + "': expected ADDRESS:PORT (127.0.0.1:8080)");
            o.address = std::string(v.substr(0, colon));
            if (o.address.size() > 2 && o.address.front() == '[' && o.address.back() == ']')
                o.address = o.address.substr(1, o.address.size() - 2);
            o.port = static_cast<unsigned short>(parse_number("--listen", v.substr(colon + 1), 0, 65535));
        } else if (arg == "--app") {
            o.app = std::string(value());
        } else if (arg == "--config") {
            o.config = std::string(value());
        } else if (arg == "--tls-cert") {
            o.tls_cert = std::string(value());
        } else if (arg == "--tls-key") {
            o.tls_key = std::string(value());
        } else if (arg == "--reattach-seconds") {
            o.reattach = std::chrono::seconds(parse_number(arg, value(), 0, 86400));
        } else if (arg == "--idle-minutes") {
            o.idle = std::chrono::minutes(parse_number(arg, value(), 1, 7 * 24 * 60));
        } else if (arg == "--page") {
            o.page = std::string(value());
            o.page_given = true;
        } else if (arg == "--no-confinement" || arg == "--require-confinement") {
            o.confinement = arg == "--no-confinement" ? WebOptions::Confinement::Off
                                                      : WebOptions::Confinement::Required;
            o.korvante_options.emplace_back(arg);  // each session's walls as the server's
        } else {
            // korvante's own options (and their values) go to every session as given.
            o.korvante_options.emplace_back(args[i]);
        }
    }
    if (!users_given)
        usage("--users FILE is needed");
    if (o.action == WebOptions::Action::Serve) {
        if (!o.app && !o.config)
            usage("--app DIR (or a --config naming each user's) is needed");
        if (o.tls_cert.has_value() != o.tls_key.has_value())
            usage("--tls-cert and --tls-key go together");
    }
    return o;
}

std::string web_help_text() {
    return "Usage: korvante-web --listen ADDR:PORT --users FILE --app DIR [options]\n"
           "                    [korvante options]\n"
           "       korvante-web passwd USER --users FILE\n"
           "\n"
           "Serves the application to web browsers: a page that draws the PC screen and\n"
           "takes the keys, and one korvante process for each browser session.\n"
           "\n"
           "  --listen ADDR:PORT     where to listen (default: 127.0.0.1:8080; [::1]:8080\n"
           "                         for IPv6); only this machine unless told otherwise\n"
           "  --users FILE           the users and their password hashes (Argon2id), one\n"
           "                         NAME:HASH line each; korvante-web passwd writes it\n"
           "  --app DIR              the application directory of every user\n"
           "  --config FILE          a TOML file of each user's application directory,\n"
           "                         drives and korvante options (README.md shows one)\n"
           "  --tls-cert FILE        serve HTTPS with this certificate chain (PEM) ...\n"
           "  --tls-key FILE         ... and its private key (PEM); cookies are Secure then\n"
           "  --reattach-seconds N   a reload within N seconds finds its session again\n"
           "                         (default: 120); after that the session ends\n"
           "  --idle-minutes N       a session without a key for N minutes ends\n"
           "                         (default: 30)\n"
           "  --page DIR             the page's files (default: share/korvante/web/page\n"
           "                         beside korvante-web's bin folder when installed,\n"
           "                         else the source tree's web/page)\n"
           "  --require-confinement  end with status 2 when the kernel cannot confine the\n"
           "                         server (no Landlock); passed on to every session\n"
           "  --no-confinement       no walls, for debugging only; passed on too\n"
           "  --help, --version\n"
           "\n"
           "Every other option is korvante's (korvante --help), given to each session as it\n"
           "stands: --country de --printer-paper a4. Print jobs go to the page as PDF\n"
           "downloads.\n"
           "\n"
           "passwd USER adds the user or changes the password, read from standard input\n"
           "(one line) when it is not a terminal, else asked for twice.\n"
           "\n"
           "Confinement (the default): once its files and listening socket are open, the\n"
           "server may read only its configuration, users file and page files, bind only\n"
           "its own port and connect nowhere (Landlock), and makes only the system calls\n"
           "of a network server (seccomp): no program is started by it. Each session's\n"
           "korvante is started by a helper process forked before the walls, and confines\n"
           "itself to its drives (korvante --help). /proc/PID/status of the server shows\n"
           "NoNewPrivs: 1 and Seccomp: 2. Where the kernel has no Landlock, one line on\n"
           "standard error says the server is unconfined on the file system.\n"
           "\n"
           "Exit status: 0 when stopped by SIGTERM or SIGINT; 2 for a bad command line or a\n"
           "file that cannot be read.\n";
}

}  // namespace korvante::web
