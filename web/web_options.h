#pragma once
// The korvante-web command line:
//   korvante-web --listen ADDR:PORT --users FILE --app DIR [options] [korvante options]
//   korvante-web passwd USER --users FILE

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/option_table.h"

namespace korvante::web {

struct WebOptions {
    enum class Action { Serve, Passwd, Help, Version };
    Action action = Action::Serve;

    std::string address = "127.0.0.1";
    unsigned short port = 8080;
    std::filesystem::path users;
    std::optional<std::filesystem::path> app;     // every user's, unless the configuration says
    std::optional<std::filesystem::path> config;  // TOML: each user's application and options
    std::optional<std::filesystem::path> tls_cert, tls_key;
    std::chrono::seconds reattach{120};     // a reload finds its session within this
    std::chrono::seconds idle{30 * 60};     // a session without a key for this long ends
    std::filesystem::path page;             // the page's files
    bool page_given = false;                // --page named them
    std::vector<std::string> korvante_options;  // passed on to every session
    std::string passwd_user;
    // The server's walls (and, passed on, every session's).
    enum class Confinement { On, Required, Off };
    Confinement confinement = Confinement::On;
};

// Throws std::invalid_argument with a message for the user.
WebOptions parse_web_options(std::span<const std::string_view> args);
std::string web_help_text();
// The rows of the options with the text around them, for --help, the manual page and the
// completion.
host::OptionDocument web_option_document();

}  // namespace korvante::web
