// korvante-web: the application in a web browser.

#include <boost/asio/io_context.hpp>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/usage_error.h"
#include "server_confinement.h"
#include "session_starter.h"
#include "user_config.h"
#include "users_file.h"
#include "web_options.h"
#include "web_server.h"

namespace {

constexpr int kUsageExit = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "korvante-web: %s\n", message.c_str());
    return kUsageExit;
}

// A line of standard input; from a terminal without echo.
std::optional<std::string> read_password(const char* prompt) {
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!got)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int passwd(const korvante::web::WebOptions& options) {
    using korvante::web::UsersFile;
    try {
        UsersFile users = UsersFile::load(options.users, true);
        const auto password = read_password("New password: ");
        if (!password)
            return fail("no password on standard input");
        if (::isatty(STDIN_FILENO)) {
            const auto again = read_password("The same again: ");
            if (!again || *again != *password)
                return fail("the two passwords differ; nothing changed");
        }
        const bool known = users.has(options.passwd_user);
        users.set_password(options.passwd_user, *password);
        users.save();
        std::fprintf(stderr, "korvante-web: %s %s in %s\n", known ? "changed the password of" : "added",
                     options.passwd_user.c_str(), options.users.c_str());
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// The options every session gets, checked now as korvante would check them.
void check_korvante_options(const korvante::web::WebOptions& options,
                            const korvante::web::UserConfig& config) {
    std::vector<std::string> users = {""};
    for (const auto& [name, setup] : config.users())
        users.push_back(name);
    for (const std::string& user : users) {
        const auto args = config.arguments(user, options.app, options.korvante_options);
        if (!args)
            continue;
        // As a session gets them: after --remote-fd (standard input stands in for its socket).
        std::vector<std::string_view> views = {"--remote-fd", "0"};
        views.insert(views.end(), args->begin(), args->end());
        try {
            korvante::host::parse_command_line(views);
        } catch (const korvante::host::UsageError& e) {
            throw std::runtime_error((user.empty() ? std::string("korvante options: ")
                                                   : "korvante options of user " + user + ": ") +
                                     e.what());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvante::web;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    WebOptions options;
    try {
        options = parse_web_options(args);
    } catch (const std::invalid_argument& e) {
        fail(e.what());
        std::fputs("Try 'korvante-web --help' for the options.\n", stderr);
        return kUsageExit;
    }
    if (options.action == WebOptions::Action::Help) {
        std::fputs(web_help_text().c_str(), stdout);
        return 0;
    }
    if (options.action == WebOptions::Action::Version) {
        std::printf("korvante-web %s\n", KORVANTE_VERSION);
        return 0;
    }
    if (options.action == WebOptions::Action::Passwd)
        return passwd(options);
    try {
        UserConfig config = options.config ? UserConfig::load(*options.config) : UserConfig();
        UsersFile::load(options.users);  // readable and well-formed now, read again at each login
        check_korvante_options(options, config);
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::filesystem::path korvante = (error ? std::filesystem::path(argv[0]) : self)
                                                   .parent_path() / "korvante";
        if (::access(korvante.c_str(), X_OK) != 0)
            return fail("korvante is not beside korvante-web: " + korvante.string());
        // Installed, the page is in share/korvante/web/page beside bin/; in the build tree
        // it is the source folder's.
        if (!options.page_given) {
            const auto installed = korvante.parent_path().parent_path() / "share/korvante/web/page";
            if (std::filesystem::exists(installed / "index.html", error))
                options.page = installed;
        }
        // Forked first, while this is one thread that holds no socket.
        SessionStarter starter(korvante);
        boost::asio::io_context io;
        WebServer server(io, options, std::move(config), starter);
        confine_server(options);
        std::fprintf(stderr, "korvante-web: listening on %s:%u%s\n", options.address.c_str(),
                     unsigned(server.port()), options.tls_cert ? " (TLS)" : "");
        server.run();
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
