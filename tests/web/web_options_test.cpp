#include "web_options.h"

#include <gtest/gtest.h>

namespace korvante::web {
namespace {

WebOptions parse(std::vector<std::string_view> args) { return parse_web_options(args); }

TEST(WebOptions, ServerOptionsAndKorvantesPassedOn) {
    const WebOptions o = parse({"--listen=[::1]:9090", "--users", "u", "--app", "a",
                                "--idle-minutes", "5", "--country", "de", "--no-confinement",
                                "--printer-paper=a4"});
    EXPECT_EQ(o.action, WebOptions::Action::Serve);
    EXPECT_EQ(o.address, "::1");
    EXPECT_EQ(o.port, 9090);
    EXPECT_EQ(o.users, "u");
    EXPECT_EQ(o.app, std::filesystem::path("a"));
    EXPECT_EQ(o.idle, std::chrono::minutes(5));
    EXPECT_EQ(o.confinement, WebOptions::Confinement::Off);
    EXPECT_EQ(o.korvante_options,
              (std::vector<std::string>{"--country", "de", "--no-confinement",
                                        "--printer-paper=a4"}));
    const WebOptions passwd = parse({"passwd", "ann", "--users=u"});
    EXPECT_EQ(passwd.action, WebOptions::Action::Passwd);
    EXPECT_EQ(passwd.passwd_user, "ann");
    EXPECT_EQ(parse({"passwd", "ann", "-h"}).action, WebOptions::Action::Help);
    EXPECT_EQ(parse({"--version", "--bogus"}).action, WebOptions::Action::Version);
}

TEST(WebOptions, BadCommandLinesAreRefusedByName) {
    const struct {
        std::vector<std::string_view> args;
        const char* message_part;
    } cases[] = {
        {{"--app", "a"}, "--users FILE is needed"},
        {{"--users", "u"}, "--app DIR"},
        {{"--users"}, "option --users needs a value"},
        {{"--users", "u", "--app", "a", "--listen", "8080"}, "expected ADDRESS:PORT"},
        {{"--users", "u", "--app", "a", "--listen", "h:70000"}, "from 0 to 65535"},
        {{"--users", "u", "--app", "a", "--idle-minutes", "0"}, "--idle-minutes '0'"},
        {{"--users", "u", "--app", "a", "--tls-cert", "c"}, "go together"},
        {{"--users", "u", "--app", "a", "--no-confinement=yes"}, "takes no value"},
        {{"passwd", "ann", "--users", "u", "--app", "a"}, "passwd takes --users FILE only"},
        {{"passwd", "--users", "u"}, "passwd needs the user's name"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.args);
            ADD_FAILURE() << "accepted: " << c.message_part;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace korvante::web
